// A stand-in for libnolixc with five of its eleven exports, for the binding tests. When it is unloaded
// it appends one line "unloaded" to the file named by $FAKE_NOLIXC_MARK, so a test can count unloads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int32_t NolixGetObject(int32_t* handle) {
    *handle = 7;
    return 0;
}
FAKE_EXPORT int32_t NolixReleaseObject(int32_t) {
    return 0;
}
FAKE_EXPORT int32_t NolixConnect(int32_t, const char*) {
    return 0;
}
FAKE_EXPORT int32_t NolixClose(int32_t) {
    return 0;
}
FAKE_EXPORT int32_t NolixGetParam(int32_t, const char*, const char** value) {
    *value = "from the stand-in";
    return 0;
}

__attribute__((destructor)) static void RecordUnload() {
    const char* mark = std::getenv("FAKE_NOLIXC_MARK");
    if (mark == nullptr)
        return;
    if (FILE* file = std::fopen(mark, "a")) {
        std::fputs("unloaded\n", file);
        std::fclose(file);
    }
}
