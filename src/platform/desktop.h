#pragma once
// The desktop around the program: message boxes, opening addresses and folders with the
// user's default handlers, revealing a file, registering the deep-link URL scheme, and
// the debugger output.
//
// The opener starts the default handler with the address as one argument, never through
// a shell. It does not check what may be opened: a page's request goes through the shell's
// opener scopes (vo::config::opener_url_admitted) before it reaches here.
#include <expected>
#include <filesystem>
#include <string>

namespace vo::platform {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // A modal error box with an OK button; returns when the user closes it. Blocks only the
  // calling thread; callable from any thread, also before any window exists.
  virtual void show_error_box(const std::string& title, const std::string& text) = 0;
  // A yes/no question with a warning look; true for yes. False when it cannot be shown.
  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;

  // Opens an address with the user's default handler.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // Opens a file or folder with its default handler (a folder opens in the file manager).
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
  // Shows the file in its folder in the file manager (selected where the file manager can).
  virtual std::expected<void, std::string> reveal_file(const std::filesystem::path& path) = 0;

  // Makes `program` the user's handler of links of `scheme` ("vaelmorcorvan-map"): the
  // program then starts with the link as its one argument.
  virtual std::expected<void, std::string> register_url_scheme(const std::string& scheme,
                                                               const std::filesystem::path& program) = 0;

  // One message to an attached debugger; nothing happens when none is attached.
  virtual void debugger_output(const std::string& text) = 0;
};

}  // namespace vo::platform
