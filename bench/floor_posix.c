/* The least work a collection can do with the POSIX calls: the yardstick the
 * benchmark measures the console host against. No logging, no error
 * recovery beyond a message: a figure from a broken run would be no figure.
 *
 * usage: floor_posix [--d-type] SOURCE EXTLIST TAG
 *        floor_posix --facts SOURCE EXTLIST
 * Copies into SOURCE's parent's "labz", as the program does. One stat per
 * entry tells files from directories; with --d-type the listing's entry
 * type does, and only links and unknown types are asked about.
 *
 * --facts is the least a re-run that trusts an index can do: every
 * directory the program would walk listed, one fstatat per file of interest,
 * nothing opened, nothing copied. It prints what it listed and asked, so
 * that a floor that missed part of the tree shows. */

#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMaxDepth = 512 };

static const char* g_ext;
static const char* g_tag;
static size_t g_tag_len;
static char* g_buf; /* file bytes, reused for every file */
static size_t g_cap;
static char* g_text; /* UTF-8 text of a UTF-16 file */
static size_t g_text_cap;
static size_t g_src_root;   /* length of the source path, separator included */
static char g_mirror[8192]; /* mirror root, separator included */
static size_t g_mirror_len;
/* Whether the mirror directory of each depth of the walk exists yet: set
 * when made, cleared when the walk enters a new directory at that depth. */
static int g_made[kMaxDepth];
static int g_failed;
static int g_d_type; /* take kinds from the listing */

static void Fail(const char* what, const char* path) {
  fprintf(stderr, "floor_posix: %s %s: %s\n", what, path, strerror(errno));
  g_failed = 1;
}

static int IsBuildName(const char* name) {
  static const char kBuild[] = "build";
  for (size_t i = 0; i < sizeof kBuild; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (c != kBuild[i]) return 0;
  }
  return 1;
}

static int IsOfInterest(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot != NULL && strstr(g_ext, dot) != NULL;
}

static void* Grow(void* p, size_t* cap, size_t need) {
  if (need <= *cap) return p;
  size_t n = *cap ? *cap : 1;
  while (n < need) n *= 2;
  void* q = realloc(p, n);
  if (q == NULL) {
    fprintf(stderr, "floor_posix: out of memory\n");
    exit(2);
  }
  *cap = n;
  return q;
}

/* The file buffer starts on a page boundary, as the program's does: the
 * kernel copies into an aligned buffer several times faster, and a floor
 * that reads into a worse one flatters every ratio to it. */
static char* GrowAligned(char* p, size_t len, size_t* cap, size_t need) {
  if (need <= *cap) return p;
  size_t n = *cap ? *cap : 4096;
  while (n < need) n *= 2;
  void* q = NULL;
  if (posix_memalign(&q, 4096, n) != 0) {
    fprintf(stderr, "floor_posix: out of memory\n");
    exit(2);
  }
  if (len > 0) memcpy(q, p, len);
  free(p);
  *cap = n;
  return q;
}

/* Whole file into g_buf; the length, or -1. Disk files give short reads only
 * at their end, so one read of a large enough buffer is the whole file. */
static long ReadWhole(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail("cannot open", path);
    return -1;
  }
  size_t len = 0;
  for (;;) {
    ssize_t got = read(fd, g_buf + len, g_cap - len);
    if (got < 0) {
      Fail("cannot read", path);
      close(fd);
      return -1;
    }
    len += (size_t)got;
    if (len < g_cap) break;
    g_buf = GrowAligned(g_buf, len, &g_cap, g_cap * 2);
  }
  close(fd);
  return (long)len;
}

static int HoldsTag(size_t len) {
  if (len >= 2 && (unsigned char)g_buf[0] == 0xFF && (unsigned char)g_buf[1] == 0xFE) {
    size_t units = (len - 2) / 2;
    g_text = Grow(g_text, &g_text_cap, units * 3 + 1);
    const unsigned char* p = (const unsigned char*)g_buf + 2;
    size_t out = 0;
    for (size_t i = 0; i < units; ++i) {
      unsigned cp = (unsigned)p[2 * i] | ((unsigned)p[2 * i + 1] << 8);
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
        unsigned lo = (unsigned)p[2 * i + 2] | ((unsigned)p[2 * i + 3] << 8);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          ++i;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
      }
      if (cp < 0x80) {
        g_text[out++] = (char)cp;
      } else if (cp < 0x800) {
        g_text[out++] = (char)(0xC0 | (cp >> 6));
        g_text[out++] = (char)(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        g_text[out++] = (char)(0xE0 | (cp >> 12));
        g_text[out++] = (char)(0x80 | ((cp >> 6) & 0x3F));
        g_text[out++] = (char)(0x80 | (cp & 0x3F));
      } else {
        g_text[out++] = (char)(0xF0 | (cp >> 18));
        g_text[out++] = (char)(0x80 | ((cp >> 12) & 0x3F));
        g_text[out++] = (char)(0x80 | ((cp >> 6) & 0x3F));
        g_text[out++] = (char)(0x80 | (cp & 0x3F));
      }
    }
    return memmem(g_text, out, g_tag, g_tag_len) != NULL;
  }
  const char* zero = memchr(g_buf, 0, len);
  const size_t text_len = zero ? (size_t)(zero - g_buf) : len;
  return memmem(g_buf, text_len, g_tag, g_tag_len) != NULL;
}

/* The mirror path of `path`, with every directory above it made. `dirs`
 * holds the offsets in `path` of the separators ending each walk level. */
static int MirrorPath(const char* path, const size_t* dirs, int depth, char* out, size_t size) {
  const size_t rel = strlen(path) - g_src_root;
  if (g_mirror_len + rel + 1 > size) {
    errno = ENAMETOOLONG;
    Fail("cannot copy", path);
    return 0;
  }
  memcpy(out, g_mirror, g_mirror_len);
  memcpy(out + g_mirror_len, path + g_src_root, rel + 1);
  for (int level = 0; level <= depth; ++level) {
    if (g_made[level]) continue;
    /* Level 0 is the mirror root itself; level n ends at dirs[n]. */
    const size_t end = g_mirror_len + (level == 0 ? 0 : dirs[level] + 1 - g_src_root);
    const char keep = out[end - 1];
    out[end - 1] = '\0';
    if (mkdir(out, 0777) != 0 && errno != EEXIST) {
      Fail("cannot make", out);
      out[end - 1] = keep;
      return 0;
    }
    out[end - 1] = keep;
    g_made[level] = 1;
  }
  return 1;
}

static void Copy(const char* from, size_t len, const size_t* dirs, int depth) {
  char to[8192];
  if (!MirrorPath(from, dirs, depth, to, sizeof to)) return;
  int fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno != EEXIST) Fail("cannot create", to);
    return;
  }
  /* The source's bytes are in memory already: writing them is the copy. */
  size_t done = 0;
  while (done < len) {
    ssize_t put = write(fd, g_buf + done, len - done);
    if (put < 0) {
      Fail("cannot write", to);
      break;
    }
    done += (size_t)put;
  }
  close(fd);
}

/* `path` is a directory path ending in "/", in a buffer of `size` bytes. */
static void Walk(char* path, size_t size, size_t* dirs, int depth) {
  if (depth >= kMaxDepth) return;
  DIR* d = opendir(path);
  if (d == NULL) {
    Fail("cannot list", path);
    return;
  }
  const size_t base = strlen(path);
  dirs[depth] = base - 1;
  g_made[depth] = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    const size_t n = strlen(name);
    if (base + n + 2 > size) continue;
    memcpy(path + base, name, n + 1);
    unsigned char type = g_d_type ? e->d_type : DT_UNKNOWN;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st;
      if (stat(path, &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (IsBuildName(name)) continue;
      path[base + n] = '/';
      path[base + n + 1] = '\0';
      Walk(path, size, dirs, depth + 1);
    } else if (type == DT_REG && IsOfInterest(name)) {
      const long len = ReadWhole(path);
      if (len >= 0 && HoldsTag((size_t)len)) Copy(path, (size_t)len, dirs, depth);
    }
  }
  path[base] = '\0';
  closedir(d);
}

/* As the program does: kinds from the listing, read straight from the
 * kernel (opendir would fstat the directory first), the facts asked relative
 * to the directory already open, so no path is resolved again. */
enum { kListingBytes = 32768 };
static char* g_listing[kMaxDepth]; /* one buffer per depth, kept */
static unsigned long g_dirs_listed;
static unsigned long g_files_asked;

/* `fd` is the open directory `path` (ending in "/"), in a buffer of `size`. */
static void Facts(int fd, char* path, size_t size, int depth) {
  if (g_listing[depth] == NULL && (g_listing[depth] = malloc(kListingBytes)) == NULL) {
    fprintf(stderr, "floor_posix: out of memory\n");
    exit(2);
  }
  char* buf = g_listing[depth];
  const size_t base = strlen(path);
  ++g_dirs_listed;
  for (;;) {
    const ssize_t got = getdents64(fd, buf, kListingBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("cannot list", path);
      break;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const struct dirent64* e = (const struct dirent64*)(buf + at);
      at += e->d_reclen;
      const char* name = e->d_name;
      if (e->d_ino == 0) continue;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      unsigned char type = e->d_type;
      const int of_interest = IsOfInterest(name);
      if (type == DT_UNKNOWN || type == DT_LNK) {
        /* The kind is asked of what a link leads to, as the program does;
         * for a file of interest it is the one call that file costs. */
        struct stat st;
        if (fstatat(fd, name, &st, 0) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        if (type == DT_REG && of_interest) ++g_files_asked;
        if (type != DT_DIR) continue;
      }
      if (type == DT_DIR) {
        const size_t n = strlen(name);
        if (IsBuildName(name) || depth + 1 >= kMaxDepth || base + n + 2 > size) continue;
        memcpy(path + base, name, n);
        path[base + n] = '/';
        path[base + n + 1] = '\0';
        /* Only a link can bring the mirror inside the source. */
        if (strcmp(path, g_mirror) != 0) {
          const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          if (sub < 0) {
            Fail("cannot list", path);
          } else {
            Facts(sub, path, size, depth + 1);
            close(sub);
          }
        }
        path[base] = '\0';
      } else if (type == DT_REG && of_interest) {
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          Fail("cannot ask about", name);
          continue;
        }
        ++g_files_asked;
      }
    }
  }
}

int main(int argc, char** argv) {
  const int facts = argc == 4 && strcmp(argv[1], "--facts") == 0;
  if (argc == 5 && strcmp(argv[1], "--d-type") == 0) g_d_type = 1;
  if (argc != (facts ? 4 : 4 + g_d_type)) {
    fprintf(stderr,
            "usage: floor_posix [--d-type] SOURCE EXTLIST TAG\n"
            "       floor_posix --facts SOURCE EXTLIST\n");
    return 64;
  }
  if (facts || g_d_type) ++argv;
  g_ext = argv[2];
  g_tag = facts ? "" : argv[3];
  g_tag_len = strlen(g_tag);
  if (g_tag_len == 0 && !facts) return 0;

  static char path[8192];
  if (realpath(argv[1], path) == NULL) {
    Fail("no source", argv[1]);
    return 1;
  }
  size_t len = strlen(path);
  while (len > 1 && path[len - 1] == '/') path[--len] = '\0';
  const char* slash = strrchr(path, '/');
  const size_t parent = slash == path ? 1 : (size_t)(slash - path + 1);
  if (parent + 5 >= sizeof g_mirror) return 2;
  memcpy(g_mirror, path, parent);
  memcpy(g_mirror + parent, "labz/", 6);
  g_mirror_len = parent + 5;
  if (len + 2 > sizeof path) return 2;
  path[len] = '/';
  path[len + 1] = '\0';
  g_src_root = len + 1;

  if (facts) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      Fail("cannot list", path);
      return 2;
    }
    Facts(fd, path, sizeof path, 0);
    close(fd);
    printf("%lu directories listed, %lu files of interest asked\n", g_dirs_listed, g_files_asked);
    return g_failed ? 2 : 0;
  }

  g_buf = GrowAligned(NULL, 0, &g_cap, (size_t)1 << 20);
  static size_t dirs[kMaxDepth];
  Walk(path, sizeof path, dirs, 0);
  return g_failed ? 2 : 0;
}
