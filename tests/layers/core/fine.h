#pragma once

#include "formats/fine.h"
