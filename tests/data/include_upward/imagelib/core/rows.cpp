// core reaching up into platform
#include "platform/screen.h"
