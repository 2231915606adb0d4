// The start of the executable's image, which the run-time's error addresses
// count from. An ELF linker defines __executable_start; the WebAssembly
// linker does not, so the web build gives it the first byte of its data: the
// addresses it reports are code offsets less that constant, the same in
// every run of the same build.
extern "C" {
char __executable_start = 0;
}
