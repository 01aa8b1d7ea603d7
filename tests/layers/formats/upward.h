#pragma once

#include "core/run_state.h"
