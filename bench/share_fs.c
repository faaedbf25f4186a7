/* A file share stand-in for the benchmark: a FUSE passthrough of a backing
 * directory that answers every request only after a fixed delay, as a server
 * across a network would, and counts the requests it answers by kind.
 *
 * usage: share_fs DELAY_US COUNTS_FILE BACKING MOUNTPOINT [CACHE_SECONDS]
 *
 * Runs in the foreground, multithreaded, so requests in flight at once are
 * answered at once. The kernel keeps names and attributes for its usual
 * second, or for CACHE_SECONDS (NFS keeps them up to a minute). COUNTS_FILE holds one 64-bit count per kind, in the order of the
 * names in COUNTS_FILE.names, updated in place while the share runs; readers
 * take differences around what they measure.
 *
 * Nodes are names (a parent node and a name), never freed: a benchmark tree
 * of some hundred thousand entries costs some megabytes, and no descriptor
 * is held for a node, so no tree is too large for the descriptor limit. */

#define _GNU_SOURCE
/* This must stand before fuse_lowlevel.h is included, because the header chooses the API it
   declares by this number. */
#define FUSE_USE_VERSION 34
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

/* The values index both g_counts and kKindNames, and fix where a count lies in COUNTS_FILE: kRead
   is 7, so its count starts at byte 56. kKinds must stay last, since it sizes the arrays and the
   mapping. A kind put in the middle shifts the counts behind it and needs its name at the same
   place in kKindNames. */
enum Kind {
  kLookup,
  kGetattr,
  kSetattr,
  kOpendir,
  kReaddir,
  kReleasedir,
  kOpen,
  kRead,
  kFlush,
  kRelease,
  kCreate,
  kWrite,
  kMkdir,
  kRename,
  kLink,
  kUnlink,
  kRmdir,
  kSymlink,
  kReadlink,
  kFsync,
  kStatfs,
  kFallocate,
  kForget,
  kKinds
};
static const char* const kKindNames[kKinds] = {
    "lookup", "getattr", "setattr",  "opendir", "readdir", "releasedir", "open",  "read",
    "flush",  "release", "create",   "write",   "mkdir",   "rename",     "link",  "unlink",
    "rmdir",  "symlink", "readlink", "fsync",   "statfs",  "fallocate",  "forget"};

static double g_cache_seconds = 1.0; /* the kernel's usual default */

/* Points into the shared mapping that MapCounts makes, so an increment here is what a reader of
   COUNTS_FILE sees. It must be set before the session loop starts, as Arrive writes through it
   without a check. */
static uint64_t* g_counts;
static struct timespec g_delay;
static int g_root; /* the backing directory */

/* Counted at arrival; the answer waits out the delay. A forget is never
 * answered, so it costs no round trip and waits for nothing. */
static void Arrive(enum Kind kind) {
  /* Several worker threads may count at once, so the increment has to be atomic. Relaxed order is
     enough, since no other data is published through a count. */
  __atomic_fetch_add(&g_counts[kind], 1, __ATOMIC_RELAXED);
  if (kind == kForget) return;
  /* Sleeps on a copy: g_delay is shared by the threads and must keep its full value for the next
     request. */
  struct timespec left = g_delay;
  /* An interrupted nanosleep leaves the unslept time in `left`, so a signal does not shorten the
     delay: a 200 us wait broken after 50 us goes on for about 150 more. */
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

/* -------------------------------------------------------------------------
 * Nodes: one per name the kernel was told of; the node id is the pointer. */

struct Node {
  /* Children point at the parent node and not at its path, so renaming a directory changes one
     node and the paths below it follow. */
  struct Node* parent; /* NULL for the root and for a removed name */
  /* A heap copy owned by the node. Move frees and replaces it, so it may be read only under
     g_lock. */
  char* name;
  struct Node* next; /* in its hash chain */
};

/* 262144 chains. It has to remain a power of two, since Bucket masks with kBuckets - 1 where it
   would otherwise need a remainder. */
enum { kBuckets = 1 << 18 };
static struct Node* g_table[kBuckets];
/* Never in g_table and never moved. PathOf ends its climb at this address and must do so before
   touching the name, which stays NULL. */
static struct Node g_rootnode = {NULL, NULL, NULL};
/* Guards g_table and the name, parent and next fields of its nodes. It is held for table work and
   path building, not across file system calls or the delay. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

/* The parent's address seeds the hash, so equal names in different directories usually land in
   different chains. From a seed of 0, "ab" gives 97 * 131 + 98 = 12805. A node's bucket thus
   depends on both parent and name, which is why Move must rechain a node when either changes. */
static size_t Bucket(const struct Node* parent, const char* name) {
  size_t h = (size_t)(uintptr_t)parent * 31u;
  for (const unsigned char* p = (const unsigned char*)name; *p; ++p) h = h * 131u + *p;
  return h & (kBuckets - 1);
}

/* The root has the fixed id FUSE_ROOT_ID; other ids are node addresses turned back into pointers.
   That works for an id however old, because nodes are never freed, even after a forget or a
   removal. */
static struct Node* NodeOf(fuse_ino_t ino) {
  return ino == FUSE_ROOT_ID ? &g_rootnode : (struct Node*)(uintptr_t)ino;
}

static fuse_ino_t IdOf(struct Node* n) {
  return n == &g_rootnode ? FUSE_ROOT_ID : (fuse_ino_t)(uintptr_t)n;
}

/* Caller holds g_lock. */
static struct Node** Slot(struct Node* parent, const char* name) {
  /* Walks by the address of the link, not of the node. The result is the link that points at the
     match, or the NULL link at the chain's end, so a caller can remove through it with *slot =
     n->next or append through it without tracking a previous node. */
  struct Node** p = &g_table[Bucket(parent, name)];
  while (*p && ((*p)->parent != parent || strcmp((*p)->name, name) != 0)) p = &(*p)->next;
  return p;
}

/* Finds or makes the node of a name. Search and insertion share one hold of the lock, so two
   lookups of a new name at once get the same node and the kernel sees one id for it. */
static struct Node* Intern(struct Node* parent, const char* name) {
  pthread_mutex_lock(&g_lock);
  struct Node** slot = Slot(parent, name);
  struct Node* n = *slot;
  if (n == NULL) {
    n = calloc(1, sizeof *n);
    /* Running out of memory ends the process; callers therefore never see NULL. */
    if (n == NULL || (n->name = strdup(name)) == NULL) abort();
    n->parent = parent;
    *slot = n;
  }
  pthread_mutex_unlock(&g_lock);
  return n;
}

/* The name is gone from the backing directory: its node answers no more. */
static void Detach(struct Node* parent, const char* name) {
  pthread_mutex_lock(&g_lock);
  struct Node** slot = Slot(parent, name);
  struct Node* n = *slot;
  /* A name never interned has no node, and then there is nothing to detach. A detached node stays
     allocated with a NULL parent, since the kernel may still hold its id; PathOf then answers
     ESTALE for it and for nodes below it. */
  if (n) {
    *slot = n->next;
    n->next = NULL;
    n->parent = NULL;
  }
  pthread_mutex_unlock(&g_lock);
}

static void Move(struct Node* parent, const char* name, struct Node* newparent,
                 const char* newname) {
  pthread_mutex_lock(&g_lock);
  struct Node** slot = Slot(newparent, newname);
  struct Node* gone = *slot;
  if (gone) { /* replaced by the rename */
    *slot = gone->next;
    gone->next = NULL;
    gone->parent = NULL;
  }
  /* Searched only after the replaced node is out. If both names share a chain, the link found
     earlier could lie inside the node just removed, and writing through it would not change the
     table. */
  slot = Slot(parent, name);
  struct Node* n = *slot;
  if (n) {
    *slot = n->next;
    /* The node keeps its address, and so its id, across the rename; only its name, parent and
       chain change. The copy is made before the old name is freed. */
    char* copy = strdup(newname);
    if (copy == NULL) abort();
    free(n->name);
    n->name = copy;
    n->parent = newparent;
    /* The new bucket is computed from the new parent and name, and the node goes in at the head of
       that chain. */
    struct Node** to = &g_table[Bucket(newparent, newname)];
    n->next = *to;
    *to = n;
  }
  pthread_mutex_unlock(&g_lock);
}

/* The node's path relative to the backing directory ("." for the root),
 * with `name` appended when given; 0, or an errno. */
static int PathOf(struct Node* n, const char* name, char* out, size_t cap) {
  char tmp[PATH_MAX];
  /* The path is built backwards from the end of tmp, as the climb meets the last component first.
     With PATH_MAX 4096, name "c" in node "b" under "a": the NUL goes to 4095, "c" to 4094, "/b"
     before it, and "a" ends at 4090, giving "a/b/c" in 6 bytes with its NUL. */
  size_t at = sizeof tmp;
  tmp[--at] = '\0';
  int err = 0;
  if (name) {
    size_t len = strlen(name);
    if (len + 1 > at) return ENAMETOOLONG;
    at -= len;
    memcpy(tmp + at, name, len);
  }
  /* Held for the whole climb, so a rename running alongside cannot free a name being copied or
     yield a path half old and half new. */
  pthread_mutex_lock(&g_lock);
  for (struct Node* p = n; p != &g_rootnode; p = p->parent) {
    /* A NULL parent was reached before the root: this node or a directory above it has been
       detached. */
    if (p == NULL) {
      err = ESTALE;
      break;
    }
    size_t len = strlen(p->name);
    /* Room for the component and a slash, with at least one byte left over in front. */
    if (len + 2 > at) {
      err = ENAMETOOLONG;
      break;
    }
    /* No slash is written while the string is still empty, so the path never ends in one. */
    if (tmp[at] != '\0') tmp[--at] = '/';
    at -= len;
    memcpy(tmp + at, p->name, len);
  }
  pthread_mutex_unlock(&g_lock);
  if (err) return err;
  /* Nothing was added, so the node is the root itself. The *at calls need "." here, as they refuse
     an empty path. */
  if (tmp[at] == '\0') tmp[--at] = '.';
  if (sizeof tmp - at > cap) return ENAMETOOLONG;
  memcpy(out, tmp + at, sizeof tmp - at);
  return 0;
}

/* Fills the kernel's entry for a name: path, then attributes, then node. The stat comes before
   Intern so that a name that does not exist leaves no node behind. Returns 0 or an errno, and on
   error `e` is not to be used. */
static int Entry(struct Node* parent, const char* name, struct fuse_entry_param* e) {
  char path[PATH_MAX];
  int err = PathOf(parent, name, path, sizeof path);
  if (err) return err;
  memset(e, 0, sizeof *e);
  /* A symbolic link is described as itself, because the kernel follows links on its own through
     Readlink. */
  if (fstatat(g_root, path, &e->attr, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  e->ino = IdOf(Intern(parent, name));
  /* While these times last the kernel answers from its cache, so repeated use of a name sends no
     request and adds nothing to the counts. With 0 it asks again each time. */
  e->attr_timeout = g_cache_seconds;
  e->entry_timeout = g_cache_seconds;
  return 0;
}

static void ReplyEntry(fuse_req_t req, struct Node* parent, const char* name) {
  struct fuse_entry_param e;
  int err = Entry(parent, name, &e);
  if (err)
    fuse_reply_err(req, err);
  else
    fuse_reply_entry(req, &e);
}

/* -------------------------------------------------------------------------
 * Requests. */

static void Init(void* userdata, struct fuse_conn_info* conn) {
  (void)userdata;
  /* Listings carry names and kinds, never attributes. */
  conn->want &= ~(unsigned)(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
}

static void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Arrive(kLookup);
  ReplyEntry(req, NodeOf(parent), name);
}

/* Nodes outlive the kernel's interest in them, so the lookup count has no use here. The request
   still needs fuse_reply_none, which releases it without sending an answer. */
static void Forget(fuse_req_t req, fuse_ino_t ino, uint64_t nlookup) {
  (void)ino;
  (void)nlookup;
  Arrive(kForget);
  fuse_reply_none(req);
}

static void ForgetMulti(fuse_req_t req, size_t count, struct fuse_forget_data* forgets) {
  (void)forgets;
  /* A batch counts as its number of forgets, not as one request: a batch of 3 adds 3. */
  for (size_t i = 0; i < count; ++i) Arrive(kForget);
  fuse_reply_none(req);
}

static int StatOf(fuse_ino_t ino, struct fuse_file_info* fi, struct stat* st) {
  /* With an open handle the descriptor is asked, so the answer holds even after the file's name
     has been removed or changed. */
  if (fi) return fstat((int)fi->fh, st) == 0 ? 0 : errno;
  char path[PATH_MAX];
  int err = PathOf(NodeOf(ino), NULL, path, sizeof path);
  if (err) return err;
  return fstatat(g_root, path, st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

static void ReplyAttr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  struct stat st;
  int err = StatOf(ino, fi, &st);
  if (err)
    fuse_reply_err(req, err);
  else
    fuse_reply_attr(req, &st, g_cache_seconds);
}

static void Getattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  Arrive(kGetattr);
  ReplyAttr(req, ino, fi);
}

static void Setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set,
                    struct fuse_file_info* fi) {
  Arrive(kSetattr);
  char path[PATH_MAX];
  int err = PathOf(NodeOf(ino), NULL, path, sizeof path);
  /* A lost path matters only without a handle: each step below uses the descriptor when `fi` is
     given and never reads `path` then. */
  if (err && !fi) {
    fuse_reply_err(req, err);
    return;
  }
  /* The steps run in a fixed order and the first failure skips the rest, leaving the earlier
     changes in place. Times come last because a change of size sets the modification time itself,
     which would overwrite the one asked for. */
  int rc = 0;
  if (to_set & FUSE_SET_ATTR_MODE)
    rc = fi ? fchmod((int)fi->fh, attr->st_mode) : fchmodat(g_root, path, attr->st_mode, 0);
  if (rc == 0 && (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
    /* An id of -1 tells chown to leave that one alone, so changing only the group keeps the owner. */
    uid_t uid = (to_set & FUSE_SET_ATTR_UID) ? attr->st_uid : (uid_t)-1;
    gid_t gid = (to_set & FUSE_SET_ATTR_GID) ? attr->st_gid : (gid_t)-1;
    rc = fi ? fchown((int)fi->fh, uid, gid) : fchownat(g_root, path, uid, gid, AT_SYMLINK_NOFOLLOW);
  }
  if (rc == 0 && (to_set & FUSE_SET_ATTR_SIZE)) {
    if (fi) {
      rc = ftruncate((int)fi->fh, attr->st_size);
    } else {
      int fd = openat(g_root, path, O_WRONLY | O_CLOEXEC);
      rc = fd < 0 ? -1 : ftruncate(fd, attr->st_size);
      if (fd >= 0) close(fd);
    }
  }
  if (rc == 0 && (to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
    /* Both times start as UTIME_OMIT, so the one not asked for stays as it is. */
    struct timespec tv[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    /* The NOW flag is tested first, as it comes along with the plain flag and must win over the
       time in `attr`. */
    if (to_set & FUSE_SET_ATTR_ATIME_NOW)
      tv[0].tv_nsec = UTIME_NOW;
    else if (to_set & FUSE_SET_ATTR_ATIME)
      tv[0] = attr->st_atim;
    if (to_set & FUSE_SET_ATTR_MTIME_NOW)
      tv[1].tv_nsec = UTIME_NOW;
    else if (to_set & FUSE_SET_ATTR_MTIME)
      tv[1] = attr->st_mtim;
    rc = fi ? futimens((int)fi->fh, tv) : utimensat(g_root, path, tv, AT_SYMLINK_NOFOLLOW);
  }
  if (rc != 0) {
    fuse_reply_err(req, errno);
    return;
  }
  /* The attributes are read back from the backing file, so the kernel caches what really took
     effect. */
  ReplyAttr(req, ino, fi);
}

static void Readlink(fuse_req_t req, fuse_ino_t ino) {
  Arrive(kReadlink);
  char path[PATH_MAX], target[PATH_MAX];
  int err = PathOf(NodeOf(ino), NULL, path, sizeof path);
  if (err) {
    fuse_reply_err(req, err);
    return;
  }
  /* readlinkat writes no terminator; one byte is held back for the NUL added below. */
  ssize_t len = readlinkat(g_root, path, target, sizeof target - 1);
  if (len < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  target[len] = '\0';
  fuse_reply_readlink(req, target);
}

/* Runs `op` on the path of (parent, name); answers with the new name's entry
 * when `entry`, else with the outcome alone, the name's node detached before
 * the answer lets the kernel make the name anew. */
static void NameOp(fuse_req_t req, fuse_ino_t parent, const char* name, int entry,
                   int (*op)(const char* path, const void* arg), const void* arg) {
  char path[PATH_MAX];
  int err = PathOf(NodeOf(parent), name, path, sizeof path);
  /* The operations return non-zero with errno set, which is read at once before another call can
     change it. */
  if (!err && op(path, arg) != 0) err = errno;
  if (err)
    fuse_reply_err(req, err);
  else if (entry)
    ReplyEntry(req, NodeOf(parent), name);
  else {
    Detach(NodeOf(parent), name);
    fuse_reply_err(req, 0);
  }
}

static int DoMkdir(const char* path, const void* arg) {
  return mkdirat(g_root, path, *(const mode_t*)arg);
}
static int DoUnlink(const char* path, const void* arg) {
  (void)arg;
  return unlinkat(g_root, path, 0);
}
static int DoRmdir(const char* path, const void* arg) {
  (void)arg;
  return unlinkat(g_root, path, AT_REMOVEDIR);
}
/* Here `arg` is the text the link will hold, stored as given and not resolved against the backing
   directory; `path` is where the link itself is made. */
static int DoSymlink(const char* path, const void* arg) {
  return symlinkat((const char*)arg, g_root, path);
}

static void Mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  Arrive(kMkdir);
  NameOp(req, parent, name, 1, DoMkdir, &mode);
}

static void Unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Arrive(kUnlink);
  NameOp(req, parent, name, 0, DoUnlink, NULL);
}

static void Rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Arrive(kRmdir);
  NameOp(req, parent, name, 0, DoRmdir, NULL);
}

static void Symlink(fuse_req_t req, const char* link, fuse_ino_t parent, const char* name) {
  Arrive(kSymlink);
  NameOp(req, parent, name, 1, DoSymlink, link);
}

static void Rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent,
                   const char* newname, unsigned int flags) {
  Arrive(kRename);
  char from[PATH_MAX], to[PATH_MAX];
  int err = PathOf(NodeOf(parent), name, from, sizeof from);
  if (!err) err = PathOf(NodeOf(newparent), newname, to, sizeof to);
  if (!err && renameat2(g_root, from, g_root, to, flags) != 0) err = errno;
  /* The table follows only a rename that succeeded, and does so before the answer, so requests the
     kernel sends afterwards find the node under its new path. */
  if (!err) Move(NodeOf(parent), name, NodeOf(newparent), newname);
  fuse_reply_err(req, err);
}

/* The new name gets a node of its own, since nodes stand for names: two hard links to one backing
   file have different node ids. */
static void Link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newparent, const char* newname) {
  Arrive(kLink);
  char from[PATH_MAX], to[PATH_MAX];
  int err = PathOf(NodeOf(ino), NULL, from, sizeof from);
  if (!err) err = PathOf(NodeOf(newparent), newname, to, sizeof to);
  if (!err && linkat(g_root, from, g_root, to, 0) != 0) err = errno;
  if (err)
    fuse_reply_err(req, err);
  else
    ReplyEntry(req, NodeOf(newparent), newname);
}

static void Open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  Arrive(kOpen);
  char path[PATH_MAX];
  int err = PathOf(NodeOf(ino), NULL, path, sizeof path);
  int fd = err ? -1 : openat(g_root, path, (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) {
    /* When PathOf failed no open was tried, so errno says nothing about this request and `err` is
       used. */
    fuse_reply_err(req, err ? err : errno);
    return;
  }
  /* The descriptor travels in `fh` and comes back with later requests on this open file, until
     Release closes it. */
  fi->fh = (uint64_t)fd;
  /* A failed reply means the kernel did not take the handle and will send no release for it, so
     the descriptor must be closed here. Create and Opendir do the same. */
  if (fuse_reply_open(req, fi) != 0) close(fd);
}

static void Create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
                   struct fuse_file_info* fi) {
  Arrive(kCreate);
  char path[PATH_MAX];
  int err = PathOf(NodeOf(parent), name, path, sizeof path);
  int fd = err ? -1 : openat(g_root, path, (fi->flags & ~O_NOFOLLOW) | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) {
    fuse_reply_err(req, err ? err : errno);
    return;
  }
  struct fuse_entry_param e;
  /* Create answers with an entry and an open file in one reply. The entry can be made only once
     the file exists, so a failure here must give the descriptor back. */
  err = Entry(NodeOf(parent), name, &e);
  if (err) {
    close(fd);
    fuse_reply_err(req, err);
    return;
  }
  fi->fh = (uint64_t)fd;
  if (fuse_reply_create(req, &e, fi) != 0) close(fd);
}

static void Read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off,
                 struct fuse_file_info* fi) {
  (void)ino;
  Arrive(kRead);
  /* Describes the data by descriptor and offset, letting libfuse splice it without a copy through
     this process where it can. FUSE_BUF_FD_SEEK makes it read at `pos`, so reads in flight on one
     handle do not disturb each other through a shared file position. */
  struct fuse_bufvec buf = FUSE_BUFVEC_INIT(size);
  buf.buf[0].flags = FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK;
  buf.buf[0].fd = (int)fi->fh;
  buf.buf[0].pos = off;
  fuse_reply_data(req, &buf, FUSE_BUF_SPLICE_MOVE);
}

static void Write(fuse_req_t req, fuse_ino_t ino, const char* data, size_t size, off_t off,
                  struct fuse_file_info* fi) {
  (void)ino;
  Arrive(kWrite);
  /* A short write is answered with the count really written, not as an error. */
  ssize_t done = pwrite((int)fi->fh, data, size, off);
  if (done < 0)
    fuse_reply_err(req, errno);
  else
    fuse_reply_write(req, (size_t)done);
}

static void Flush(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  (void)ino;
  Arrive(kFlush);
  /* Flush comes at each close of an application's descriptor and can come more than once per open.
     Closing a duplicate makes the backing file system report its close errors while `fh` stays
     usable. */
  int fd = dup((int)fi->fh);
  fuse_reply_err(req, fd < 0 || close(fd) != 0 ? errno : 0);
}

static void Release(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  (void)ino;
  Arrive(kRelease);
  /* The last request on a handle, and the one place where a descriptor handed to the kernel is
     closed. */
  close((int)fi->fh);
  fuse_reply_err(req, 0);
}

static void Fsync(fuse_req_t req, fuse_ino_t ino, int datasync, struct fuse_file_info* fi) {
  (void)ino;
  Arrive(kFsync);
  int rc = datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
  fuse_reply_err(req, rc != 0 ? errno : 0);
}

static void Fallocate(fuse_req_t req, fuse_ino_t ino, int mode, off_t off, off_t len,
                      struct fuse_file_info* fi) {
  (void)ino;
  Arrive(kFallocate);
  fuse_reply_err(req, fallocate((int)fi->fh, mode, off, len) != 0 ? errno : 0);
}

/* The state of one open directory, kept from Opendir to Releasedir through `fh`. `offset` is the
   position after the last entry given out, 0 at the start. */
struct Dir {
  DIR* dir;
  off_t offset;
  struct dirent* pending; /* read but not yet given to the kernel */
};

static void Opendir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  Arrive(kOpendir);
  char path[PATH_MAX];
  int err = PathOf(NodeOf(ino), NULL, path, sizeof path);
  int fd = err ? -1 : openat(g_root, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct Dir* d = fd < 0 ? NULL : calloc(1, sizeof *d);
  /* On success the stream owns `fd` and closedir closes it; on failure it is still ours, hence the
     close below. */
  if (d) d->dir = fdopendir(fd);
  if (d == NULL || d->dir == NULL) {
    /* Saved before close and free, which may change errno. */
    err = err ? err : errno;
    if (fd >= 0) close(fd);
    free(d);
    fuse_reply_err(req, err ? err : ENOMEM);
    return;
  }
  fi->fh = (uint64_t)(uintptr_t)d;
  if (fuse_reply_open(req, fi) != 0) {
    closedir(d->dir);
    free(d);
  }
}

static void Readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset,
                    struct fuse_file_info* fi) {
  (void)ino;
  Arrive(kReaddir);
  struct Dir* d = (struct Dir*)(uintptr_t)fi->fh;
  char* buf = malloc(size);
  if (buf == NULL) {
    fuse_reply_err(req, ENOMEM);
    return;
  }
  /* The kernel normally goes on where the last answer ended, and then nothing moves. Any other
     offset means a rewind or a seek, and the held entry belongs to the old position, so it is
     dropped. */
  if (offset != d->offset) {
    seekdir(d->dir, offset);
    d->pending = NULL;
    d->offset = offset;
  }
  size_t used = 0;
  for (;;) {
    if (d->pending == NULL) {
      /* readdir returns NULL both at the end and on an error; only an errno cleared beforehand
         tells them apart. */
      errno = 0;
      d->pending = readdir(d->dir);
      if (d->pending == NULL) {
        /* An error after some entries were gathered does not lose them: they are sent, and the
           next request reads again. An empty answer tells the kernel the directory has ended. */
        if (errno != 0 && used == 0) {
          free(buf);
          fuse_reply_err(req, errno);
          return;
        }
        break;
      }
    }
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = d->pending->d_ino;
    /* The d_type values are the file type bits of a mode shifted down by 12: DT_DIR is 4, and 4 <<
       12 is 0x4000, which is S_IFDIR. No stat is needed per entry. */
    st.st_mode = (mode_t)(d->pending->d_type << 12);
    off_t next = d->pending->d_off;
    size_t len = fuse_add_direntry(req, buf + used, size - used, d->pending->d_name, &st, next);
    /* fuse_add_direntry returns the size needed even when it wrote nothing. One-letter names take
       32 bytes each, so 128 fill a 4096-byte buffer; the 129th stays in `pending` and opens the
       next answer. `offset` moves only past entries that went in. */
    if (len > size - used) break;
    used += len;
    d->pending = NULL;
    d->offset = next;
  }
  fuse_reply_buf(req, buf, used);
  free(buf);
}

static void Releasedir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  (void)ino;
  Arrive(kReleasedir);
  struct Dir* d = (struct Dir*)(uintptr_t)fi->fh;
  closedir(d->dir);
  free(d);
  fuse_reply_err(req, 0);
}

static void Statfs(fuse_req_t req, fuse_ino_t ino) {
  (void)ino;
  Arrive(kStatfs);
  struct statvfs sv;
  /* Describes the file system that holds the backing directory, whichever node was asked about. */
  if (fstatvfs(g_root, &sv) != 0)
    fuse_reply_err(req, errno);
  else
    fuse_reply_statfs(req, &sv);
}

/* A request with no handler here is answered by libfuse itself, without the delay and without a
   count. A new handler needs a kind, its name and a call to Arrive. */
static const struct fuse_lowlevel_ops kOps = {
    .init = Init,
    .lookup = Lookup,
    .forget = Forget,
    .forget_multi = ForgetMulti,
    .getattr = Getattr,
    .setattr = Setattr,
    .readlink = Readlink,
    .mkdir = Mkdir,
    .unlink = Unlink,
    .rmdir = Rmdir,
    .symlink = Symlink,
    .rename = Rename,
    .link = Link,
    .open = Open,
    .create = Create,
    .read = Read,
    .write = Write,
    .flush = Flush,
    .release = Release,
    .fsync = Fsync,
    .fallocate = Fallocate,
    .opendir = Opendir,
    .readdir = Readdir,
    .releasedir = Releasedir,
    .statfs = Statfs,
};

/* Writes the names file, then makes and maps the counts. Returns NULL on failure, for which main
   prints errno. */
static uint64_t* MapCounts(const char* path) {
  char names[PATH_MAX];
  snprintf(names, sizeof names, "%s.names", path);
  FILE* f = fopen(names, "w");
  if (f == NULL) return NULL;
  for (int i = 0; i < kKinds; ++i) fprintf(f, "%s\n", kKindNames[i]);
  if (fclose(f) != 0) return NULL;
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return NULL;
  /* 23 kinds of 8 bytes make 184. O_TRUNC empties the file and ftruncate extends it with zeros, so
     each run starts counting from 0. */
  size_t bytes = sizeof(uint64_t) * kKinds;
  void* p = ftruncate(fd, (off_t)bytes) == 0
                ? mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                : MAP_FAILED;
  /* The mapping stays valid without the descriptor. */
  close(fd);
  return p == MAP_FAILED ? NULL : p;
}

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    fprintf(stderr, "usage: share_fs DELAY_US COUNTS_FILE BACKING MOUNTPOINT [CACHE_SECONDS]\n");
    return 2;
  }
  if (argc == 6) {
    g_cache_seconds = strtod(argv[5], NULL);
    /* Written as a negation so that NaN, which strtod accepts, is refused too. */
    if (!(g_cache_seconds >= 0)) {
      fprintf(stderr, "share_fs: the cache time cannot be negative\n");
      return 2;
    }
  }
  long us = strtol(argv[1], NULL, 10);
  if (us < 0) {
    fprintf(stderr, "share_fs: the delay cannot be negative\n");
    return 2;
  }
  /* nanosleep needs tv_nsec below a second, hence the split: 1500000 us becomes 1 s and 500000000
     ns. */
  g_delay.tv_sec = us / 1000000;
  g_delay.tv_nsec = (us % 1000000) * 1000;
  g_counts = MapCounts(argv[2]);
  if (g_counts == NULL) {
    fprintf(stderr, "share_fs: cannot make %s: %s\n", argv[2], strerror(errno));
    return 1;
  }
  /* Opened before the mount and used as the base of the relative paths, so requests keep reaching
     the backing directory itself, even if the mount covers it. */
  g_root = open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_root < 0) {
    fprintf(stderr, "share_fs: cannot open %s: %s\n", argv[3], strerror(errno));
    return 1;
  }
  /* The name in the mount table tells this share's mounts from others. */
  char* fuse_argv[] = {argv[0], "-o", "fsname=veltrane-bench-share,subtype=veltrane-bench", NULL};
  struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  struct fuse_session* se = fuse_session_new(&args, &kOps, sizeof kOps, NULL);
  if (se == NULL) return 1;
  int rc = 1;
  /* Handlers go in before the mount, so that an interrupt ends the loop and the share is unmounted
     on the way out. Each step is undone only if it succeeded, in reverse order, and rc stays 1
     unless the loop ends without an error. */
  if (fuse_set_signal_handlers(se) == 0) {
    if (fuse_session_mount(se, argv[4]) == 0) {
      struct fuse_loop_config* cfg = fuse_loop_cfg_create();
      /* As many requests in flight as a share would take at once. */
      fuse_loop_cfg_set_max_threads(cfg, 64);
      /* An idle limit equal to the maximum keeps threads alive between bursts, so starting new
         ones does not add to the measured delay. */
      fuse_loop_cfg_set_idle_threads(cfg, 64);
      rc = fuse_session_loop_mt(se, cfg) != 0;
      fuse_loop_cfg_destroy(cfg);
      fuse_session_unmount(se);
    }
    fuse_remove_signal_handlers(se);
  }
  fuse_session_destroy(se);
  return rc;
}
