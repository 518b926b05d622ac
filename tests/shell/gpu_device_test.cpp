// Whether a machine has a GPU, read from its device folder (a made one here).
#include "src/shell/gpu_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(GpuDevice, FoundByItsRenderNodeOrNvidiaDevice) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    bool present;
  };
  // The files are empty, so a device is recognised by its name alone. renderD needs a number after
  // it, though not one certain number, and nvidia0 counts where nvidiactl does not; a dri/card
  // entry is not enough.
  const std::vector<Case> cases = {
      {"no device folder at all", {}, false},
      {"a render node", {"dri/renderD128"}, true},
      {"a second card's render node only", {"dri/card1", "dri/renderD129"}, true},
      {"a frame buffer card only (emulated GL)", {"dri/card0", "dri/by-path/pci-0000:00:02.0-card"}, false},
      {"names that only start like one", {"dri/renderD", "dri/renderDx1", "nvidiactl", "nvidia-modeset"}, false},
      {"the NVIDIA driver's device", {"nvidiactl", "nvidia0"}, true},
      {"other devices", {"null", "tty0", "fb0"}, false},
  };
  const fs::path root = fs::temp_directory_path() / ("vo_gpu_" + std::to_string(getpid()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    // A folder for each case, so names from one case cannot turn up in the next.
    const fs::path dev = root / std::to_string(i);
    fs::create_directories(dev);
    for (const auto& f : c.files) {
      // ofstream creates no folders, so dri and dri/by-path must exist first.
      fs::create_directories((dev / f).parent_path());
      std::ofstream(dev / f) << "";
    }
    EXPECT_EQ(vo::shell::gpu_device_present(dev), c.present);
  }
  // The first case has a device folder that is empty; here the folder itself is absent.
  EXPECT_FALSE(vo::shell::gpu_device_present(root / "missing"));
  fs::remove_all(root);
}

}  // namespace
