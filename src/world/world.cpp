#include "world/world.h"

SharedInt running;
