#pragma once

// The open-file type lives with the file system that opens it.
#include "platform/file_system.h"
