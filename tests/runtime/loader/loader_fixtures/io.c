/* The fixture's second source file: imports declared here join the same import table. */
#include "module.h"

IMPORT(IoFileMgrForUser, sceIoOpen, 0x109F50BC);
IMPORT(IoFileMgrForUser, sceIoRead, 0x6A638D83);
IMPORT(IoFileMgrForUser, sceIoClose, 0x810C4BC3);

int sceIoOpen(const char* path, int flags, int mode);
int sceIoRead(int fd, void* data, unsigned int size);
int sceIoClose(int fd);

int fixture_read_file(const char* path, char* buffer, int length) {
    int fd = sceIoOpen(path, 1, 0);
    if (fd < 0) {
        return fd;
    }
    int read = sceIoRead(fd, buffer, (unsigned int)length);
    sceIoClose(fd);
    return read;
}
