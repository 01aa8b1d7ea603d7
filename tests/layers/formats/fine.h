#pragma once

#include <string>

#include "formats/fine.h"
#include "platform/platform.h"
