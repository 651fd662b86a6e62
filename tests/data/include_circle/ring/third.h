#pragma once
#include "ring/first.h"
