#pragma once
// Random bytes from the operating system, and version-4 UUIDs made of them.
#include <cstddef>
#include <string>

namespace vo {

// Fills `out` from the kernel's random source (retrying interrupted reads; OpenSSL's
// generator, itself seeded from the OS, fills what the kernel did not give).
void random_bytes(unsigned char* out, size_t n);

// A random version-4 UUID in lower-case hex with hyphens ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx").
std::string new_uuid_v4();

}  // namespace vo
