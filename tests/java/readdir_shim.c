// Preloaded into a 32-bit JVM under qemu-user on a 64-bit host (the cross builds' JVM tests).
// There the host's getdents64 hands the guest 64-bit directory offsets (ext4's hash cookies),
// which a 32-bit readdir() cannot represent, so glibc's readdir() fails with EOVERFLOW and the
// JDK's directory listings come back empty or fail (JCE cannot read its policy folder). A real
// 32-bit kernel gives 32-bit processes 32-bit offsets. This readdir() reads the entry through
// readdir64() and narrows it: the JDK uses the name only, and the position in the directory
// stays in the DIR stream, whatever d_off says.
//
// Built without _FILE_OFFSET_BITS=64, where <dirent.h> would rename readdir() itself.
#define _LARGEFILE64_SOURCE
#include <dirent.h>
#include <string.h>
#include <sys/types.h>

struct dirent *readdir(DIR *dir) {
  struct dirent64 *wide = readdir64(dir);
  if (wide == NULL) return NULL;
  // The narrow entry takes the wide one's place (it is shorter): the stream has read the
  // entry's length already, and the entry stays valid until the next call on the stream.
  ino_t inode = (ino_t)wide->d_ino;
  off_t offset = (off_t)wide->d_off;
  unsigned short length = wide->d_reclen;
  unsigned char type = wide->d_type;
  struct dirent *narrow = (struct dirent *)wide;
  memmove(narrow->d_name, wide->d_name, strlen(wide->d_name) + 1);
  narrow->d_ino = inode;
  narrow->d_off = offset;
  narrow->d_reclen = length;
  narrow->d_type = type;
  return narrow;
}
