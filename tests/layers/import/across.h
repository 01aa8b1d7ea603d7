#pragma once

#include "config/config.h"
#include "export/export.h"
