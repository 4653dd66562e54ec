#pragma once

namespace platform {

// The registry roots the pack uses.
enum class RegistryRoot { LocalMachine, CurrentUser };

}  // namespace platform
