// the viewer past the public headers
#include "platform/screen.h"
