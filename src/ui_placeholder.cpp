// Keeps the library non-empty while its folders fill up.
namespace quillsong {
void uiLinked() {}
}  // namespace quillsong
