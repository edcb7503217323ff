#include <malloc.h>

#include "app/run_application.h"

int main(int argc, char** argv) {
    // A fixed threshold: large passing buffers (decoded images, camera pictures) are mapped and given
    // back when freed, instead of raising the threshold and staying in the heap once freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return RunApplication(argc, argv);
}
