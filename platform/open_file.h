#pragma once

// The open file of the install run lives with the other file operations.
#include "platform/file_system.h"
