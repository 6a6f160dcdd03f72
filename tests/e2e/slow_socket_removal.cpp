// Loaded into the program by the single-instance scenario (LD_PRELOAD): removing a file whose name
// ends in ".sock" takes 300 ms, which holds an instance right inside the removal of a stale
// socket while the other launches start. Every other removal is left alone.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

extern "C" int unlink(const char* path) {
    using Unlink = int (*)(const char*);
    static const auto next = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
    const size_t length = std::strlen(path);
    if (length >= 5 && std::strcmp(path + length - 5, ".sock") == 0) usleep(300 * 1000);
    return next(path);
}
