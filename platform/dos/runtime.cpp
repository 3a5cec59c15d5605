// The four functions that gcc requires of a freestanding environment: it may emit calls to them
// on its own (block copies, fills and comparisons of structures and arrays). The copies and fills
// are string instructions, so that the compiler cannot turn them back into calls of themselves. All pointers are
// offsets in our one segment (DS = ES), so the 16-bit forms of the instructions address them correctly.
#include <stddef.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t byte_count) {
    void* const result = destination;
    asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(byte_count) : : "memory");
    return result;
}

void* memmove(void* destination, const void* source, size_t byte_count) {
    void* const result = destination;
    if (destination <= source) {
        asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(byte_count) : : "memory");
    } else {
        // Backwards from the last byte, so that an overlap is copied before it is overwritten.
        unsigned char* last_destination = static_cast<unsigned char*>(destination) + byte_count - 1;
        const unsigned char* last_source = static_cast<const unsigned char*>(source) + byte_count - 1;
        asm volatile("std\n\trep movsb\n\tcld"
                     : "+D"(last_destination), "+S"(last_source), "+c"(byte_count)
                     :
                     : "memory");
    }
    return result;
}

void* memset(void* destination, int value, size_t byte_count) {
    void* const result = destination;
    asm volatile("rep stosb" : "+D"(destination), "+c"(byte_count) : "a"(value) : "memory");
    return result;
}

int memcmp(const void* first, const void* second, size_t byte_count) {
    const unsigned char* a = static_cast<const unsigned char*>(first);
    const unsigned char* b = static_cast<const unsigned char*>(second);
    for (size_t i = 0; i < byte_count; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

}  // extern "C"
