#include <new>

// libstdc++ raises its container errors through these helpers, which it defines in one object file
// that also brings every standard exception class, a second string implementation and
// std::random_device into a static link: a fifth of brindle.dll. With the plugin's inputs none of
// these errors can happen but running out of memory, so each is raised as std::bad_alloc, which the
// entry points catch and log like any other exception. Linked into brindle.dll only.
namespace std {

void __throw_bad_alloc() {
    throw bad_alloc();
}
void __throw_bad_array_new_length() {
    throw bad_alloc();
}
void __throw_length_error(const char*) {
    throw bad_alloc();
}
void __throw_logic_error(const char*) {
    throw bad_alloc();
}
void __throw_out_of_range(const char*) {
    throw bad_alloc();
}
void __throw_out_of_range_fmt(const char*, ...) {
    throw bad_alloc();
}
void __throw_invalid_argument(const char*) {
    throw bad_alloc();
}

} // namespace std
