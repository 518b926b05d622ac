#pragma once
// Whether the machine has a graphics device that GL can draw on. Without one (a virtual machine
// with a plain frame buffer, a server's virtual display) GL is emulated on the processor, and
// what the engine would hand to the GPU costs more than its own drawing on the processor.
#include <filesystem>

namespace vo::shell {

// A DRM render node ("dri/renderD128") or an NVIDIA device ("nvidia0") under `dev`.
bool gpu_device_present(const std::filesystem::path& dev = "/dev");

}  // namespace vo::shell
