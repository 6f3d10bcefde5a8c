#pragma once
// Where the running Quillsong answers on the session bus. Plain C strings, so the
// command-line launcher, which links no Qt, names it in the same place as the app.
namespace quillsong::instance_names {
inline constexpr char service[] = "com.quellstone.Quillsong";
inline constexpr char objectPath[] = "/com/quellstone/Quillsong";
inline constexpr char interface[] = "com.quellstone.Quillsong";
}  // namespace quillsong::instance_names
