// Shared-memory channels: record layouts, the recursive cross-process lock,
// the guard bytes, opening and removal of the segment files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "IPCParams2.h"
#include "ipc_test_util.h"
#include "shell/ipc/CKVIPC.h"
#include "shell/ipc/KVIPCChannelLock.h"

using ipctest::exists;
using ipctest::infoPath;
using ipctest::modeOf;
using ipctest::segmentPath;

namespace {

using ByteChannel = CKVIPC<unsigned char>;

// Gives the result of a lock() made on a fresh thread. rc starts at 99, so a call that never
// stored a result can't pass for 0 or 1. The join comes before rc is read, so there is no race on
// it. When this returns 0, the lock is left held by a thread that has already ended.
int lockFromOtherThread(ByteChannel& ch) {
  int rc = 99;
  std::thread t([&] { rc = ch.lock(); });
  t.join();
  return rc;
}

int unlockFromOtherThread(ByteChannel& ch) {
  int rc = 99;
  std::thread t([&] { rc = ch.unlock(); });
  t.join();
  return rc;
}

std::string peer() { return std::string(KV_BUILD_DIR) + "/bin/kvipcpeer"; }

// Tries the lock from a separate process, which opens the channel by name; the exit status carries
// the lock result, 0 for taken and 1 for refused.
int peerTryLock(const std::string& name) {
  return ipctest::runProgram(peer() + " trylock " + ipctest::quoted(name)).status;
}

}  // namespace

TEST(IpcLayout, RecordOffsets) {
  struct Case {
    const char* field;
    size_t offset, expected;
  };
  // These records lie in shared memory that separate programs map, so each program must find a
  // field at the same byte. Adding, resizing or reordering a field shifts the ones after it:
  // params starts at 304 and 304 + 1256 = 1560, the full size of IPCParams2, so growth anywhere
  // shows up here.
  const Case cases[] = {
      {"runMode", offsetof(IPCParams2, runMode), 0},
      {"result", offsetof(IPCParams2, result), 1},
      {"errText", offsetof(IPCParams2, errText), 2},
      {"width", offsetof(IPCParams2, width), 260},
      {"height", offsetof(IPCParams2, height), 264},
      {"rowBytes", offsetof(IPCParams2, rowBytes), 272},
      {"imageType", offsetof(IPCParams2, imageType), 276},
      {"isGrey", offsetof(IPCParams2, isGrey), 288},
      {"iccSize", offsetof(IPCParams2, iccSize), 292},
      {"hasPreset", offsetof(IPCParams2, hasPreset), 296},
      {"params", offsetof(IPCParams2, params), 304},
      {"info.lockWord", offsetof(KVIPCInfo, lockWord), 8},
      {"info.recursion", offsetof(KVIPCInfo, recursion), 12},
      {"info.ownerPid", offsetof(KVIPCInfo, ownerPid), 16},
      {"info.ownerThread", offsetof(KVIPCInfo, ownerThread), 24},
  };
  for (const Case& c : cases) EXPECT_EQ(c.offset, c.expected) << c.field;
  EXPECT_EQ(sizeof(IPCParams2), 1560u);
  EXPECT_EQ(sizeof(piParam), 1256u);
  EXPECT_EQ(sizeof(KVIPCInfo), 32u);
}

TEST(IpcChannel, CreateWritesHeaderAndGuardAndOpenSharesData) {
  const std::string name = ipctest::uniqueName();
  ByteChannel host(name.c_str(), 37);
  EXPECT_EQ(ipctest::readInfo(name).count, 37u);
  struct stat st;
  ASSERT_EQ(::stat(segmentPath(name).c_str(), &st), 0);
  // The segment is the data followed directly by 16 guard bytes, with no padding even for an odd
  // count: 37 + 16 = 53 bytes, the guard being indexes 37 to 52, each holding 8.
  EXPECT_EQ(st.st_size, 37 + 16);
  ASSERT_EQ(::stat(infoPath(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 32);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(host.getDataPtr()[37 + i], 8) << i;

  // A count of 0 means open an existing channel instead of creating one; the real count then comes
  // from the header the host wrote.
  ByteChannel editor(name.c_str(), 0);
  EXPECT_EQ(editor.getCount(), 37u);
  host.getDataPtr()[5] = 0xab;
  EXPECT_EQ(editor.getDataPtr()[5], 0xab);
  EXPECT_EQ(editor.verifyMem(), 0);

  // For ByteChannel the element count equals the byte count. A 1560-byte element checks that the
  // guard is also found when the two differ.
  CKVIPC<IPCParams2> param(ipctest::uniqueName().c_str(), 1);
  EXPECT_EQ(param.verifyMem(), 0);
}

TEST(IpcLock, SameThreadIsRecursiveAndNeedsEveryUnlock) {
  const std::string name = ipctest::uniqueName();
  ByteChannel ch(name.c_str(), 4);
  EXPECT_EQ(ch.lock(), 0);
  EXPECT_EQ(ch.lock(), 0);
  EXPECT_EQ(ipctest::readInfo(name).recursion, 2u);
  // Ownership is per thread, not just per process: another thread with the same pid is refused
  // with 1.
  EXPECT_EQ(lockFromOtherThread(ch), 1);
  EXPECT_EQ(ch.unlock(), 0);
  EXPECT_EQ(lockFromOtherThread(ch), 1) << "one level is still held";
  EXPECT_EQ(ch.unlock(), 0);
  // The last unlock clears the owner fields along with the lock word, so a free header names no
  // owner.
  const KVIPCInfo info = ipctest::readInfo(name);
  EXPECT_EQ(info.lockWord, 0u);
  EXPECT_EQ(info.recursion, 0u);
  EXPECT_EQ(info.ownerPid, 0);
  EXPECT_EQ(info.ownerThread, 0u);
  EXPECT_EQ(ch.unlock(), KV_IPC_NOT_OWNER) << "nothing left to release";

  // Now another thread takes it; this thread is locked out.
  EXPECT_EQ(lockFromOtherThread(ch), 0);
  // The owning thread has ended by now, but its record in the header still counts, so this thread
  // gets 1.
  EXPECT_EQ(ch.lock(), 1);
}

TEST(IpcLock, ChannelsOfOneNameShareTheLock) {
  const std::string name = ipctest::uniqueName();
  ByteChannel host(name.c_str(), 4);
  ByteChannel editor(name.c_str(), 0);
  EXPECT_EQ(editor.lock(), 0);
  // The recursion level lives in the shared header and not in the channel object, so this call
  // through a second object is level two of the lock that editor took. Each unlock below drops one
  // level, whichever object makes it.
  EXPECT_EQ(host.lock(), 0) << "same process and thread";
  EXPECT_EQ(lockFromOtherThread(host), 1);
  EXPECT_EQ(host.unlock(), 0);
  EXPECT_EQ(editor.unlock(), 0);
  EXPECT_EQ(lockFromOtherThread(host), 0);
}

TEST(IpcLock, NonOwnerUnlockChangesNothing) {
  const std::string name = ipctest::uniqueName();
  ByteChannel ch(name.c_str(), 4);
  ASSERT_EQ(ch.lock(), 0);
  const KVIPCInfo before = ipctest::readInfo(name);
  EXPECT_EQ(unlockFromOtherThread(ch), KV_IPC_NOT_OWNER);
  const KVIPCInfo after = ipctest::readInfo(name);
  // Comparing the whole header catches a refused unlock that altered any field, not just the lock
  // word.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(after.lockWord, 1u);
  EXPECT_EQ(after.ownerPid, int32_t(::getpid()));
  EXPECT_EQ(ch.unlock(), 0);
}

TEST(IpcLock, NoHeaderGivesMinus1001) {
  ByteChannel ch(ipctest::uniqueName().c_str(), 4);
  // The move hands the mapping and header to the new object. The old one must then answer with
  // error codes instead of touching memory it no longer has, while the new one locks as usual.
  ByteChannel moved(std::move(ch));
  EXPECT_EQ(ch.lock(), KV_IPC_NO_HEADER);
  EXPECT_EQ(ch.unlock(), KV_IPC_NO_HEADER);
  EXPECT_EQ(ch.verifyMem(), KV_IPC_GUARD_DAMAGED);
  EXPECT_EQ(moved.lock(), 0);
  EXPECT_EQ(moved.unlock(), 0);
}

TEST(IpcLock, HelperProcessIsRefusedWhileTheLockIsHeld) {
  const std::string name = ipctest::uniqueName();
  ByteChannel ch(name.c_str(), 4);
  ASSERT_EQ(ch.lock(), 0);
  ASSERT_EQ(ch.lock(), 0);
  EXPECT_EQ(peerTryLock(name), 1);
  ASSERT_EQ(ch.unlock(), 0);
  EXPECT_EQ(peerTryLock(name), 1) << "one level is still held";
  ASSERT_EQ(ch.unlock(), 0);
  EXPECT_EQ(peerTryLock(name), 0);
  // The helper ended holding the lock: it stays recorded as its owner.
  EXPECT_EQ(ch.lock(), 1);
  EXPECT_NE(ipctest::readInfo(name).ownerPid, int32_t(::getpid()));
}

TEST(IpcLock, RecursionOverflowThrows) {
  const std::string name = ipctest::uniqueName();
  ByteChannel ch(name.c_str(), 4);
  // The lock must be held by this thread first, so that the next lock() takes the recursive path,
  // where the level is raised.
  ASSERT_EQ(ch.lock(), 0);
  KVIPCInfo info = ipctest::readInfo(name);
  // The level is set to 4294967295 through the file, which the channel's mapping shares. One more
  // lock would wrap it to 0, so lock() throws and leaves the level as it was.
  info.recursion = std::numeric_limits<uint32_t>::max();
  ASSERT_TRUE(ipctest::writeInfo(name, info));
  EXPECT_THROW(ch.lock(), boost::interprocess::interprocess_exception);
  EXPECT_EQ(ipctest::readInfo(name).recursion, std::numeric_limits<uint32_t>::max());
}

TEST(IpcGuard, VerifyTable) {
  constexpr unsigned long kCount = 100;
  struct Case {
    const char* what;
    bool beforeOpen;  // damage the host's segment before the editor opens it
    // Takes both the host's mapping and the file path, so a case can either overwrite bytes or
    // shorten the file.
    std::function<void(unsigned char* data, const std::string& path)> damage;
    int expected;
  };
  // With 100 data bytes the guard is at indexes 100 to 115 and the file is 116 bytes long. A cut
  // to 108 leaves half the guard, 115 drops only its last byte, and 99 reaches into the data. Data
  // bytes are not covered by the check, so changing them still gives 0. The cuts stay within the
  // first memory page, so reading the mapping past the file's end does not raise SIGBUS.
  const Case cases[] = {
      {"intact", false, [](unsigned char*, const std::string&) {}, 0},
      {"last guard byte", false, [](unsigned char* d, const std::string&) { d[kCount + 15] = 9; }, -1005},
      {"first guard byte", false, [](unsigned char* d, const std::string&) { d[kCount] = 0; }, -1005},
      {"data changed", false,
       [](unsigned char* d, const std::string&) { std::memset(d, 0x55, kCount); }, 0},
      {"cut after mapping", false,
       [](unsigned char*, const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), kCount + 8), 0); },
       -1005},
      {"cut before opening", true,
       [](unsigned char*, const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), kCount + 15), 0); },
       -1005},
      {"cut into the data", true,
       [](unsigned char*, const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), kCount - 1), 0); },
       -1005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = ipctest::uniqueName();
    ByteChannel host(name.c_str(), kCount);
    if (c.beforeOpen) c.damage(host.getDataPtr(), segmentPath(name));
    // Opening must succeed even on a shortened segment; the damage is reported later by
    // verifyMem().
    ByteChannel editor(name.c_str(), 0);
    if (!c.beforeOpen) c.damage(host.getDataPtr(), segmentPath(name));
    EXPECT_EQ(editor.verifyMem(), c.expected);
  }
}

TEST(IpcOpen, FailuresThrowMinus1004) {
  struct Case {
    const char* what;
    std::function<void(const std::string& name)> spoil;
  };
  // The header file must have its full 32 bytes, so 31 is refused. An empty data segment is
  // refused as well, unlike one that is merely cut short, which opens and then fails verifyMem().
  const Case cases[] = {
      {"data segment missing", [](const std::string& n) { ::unlink(segmentPath(n).c_str()); }},
      {"header missing", [](const std::string& n) { ::unlink(infoPath(n).c_str()); }},
      {"header too short", [](const std::string& n) { ASSERT_EQ(::truncate(infoPath(n).c_str(), 31), 0); }},
      {"data segment empty", [](const std::string& n) { ASSERT_EQ(::truncate(segmentPath(n).c_str(), 0), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = ipctest::uniqueName();
    ByteChannel host(name.c_str(), 10);
    c.spoil(name);
    try {
      // The constructor reports failure by throwing a plain int, hence the catch by that type. The
      // host stays alive meanwhile, so only the spoiled part is wrong.
      ByteChannel editor(name.c_str(), 0);
      ADD_FAILURE() << "opened";
    } catch (int code) {
      EXPECT_EQ(code, KV_IPC_OPEN_FAILED);
    }
  }
  try {
    ByteChannel never(ipctest::uniqueName().c_str(), 0);
    ADD_FAILURE() << "opened a channel nobody created";
  } catch (int code) {
    EXPECT_EQ(code, KV_IPC_OPEN_FAILED);
  }
}

TEST(IpcLifetime, DestructorRemovesBothSegmentsAndNothingElse) {
  const std::string folder = KVIPCFolder::path();
  const std::string keepFile = folder + "/" + ipctest::uniqueName("keep");
  const std::string keepDir = folder + "/" + ipctest::uniqueName("keepdir");
  {
    // The folder outlives this channel, which the files made below depend on.
    ByteChannel warmup(ipctest::uniqueName().c_str(), 1);  // makes the folder
  }
  FILE* f = std::fopen(keepFile.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(::mkdir(keepDir.c_str(), 0700), 0);

  const std::string name = ipctest::uniqueName();
  {
    ByteChannel host(name.c_str(), 16);
    EXPECT_TRUE(exists(segmentPath(name)));
    EXPECT_TRUE(exists(infoPath(name)));
    std::memset(host.getDataPtr(), 7, 16);
    {
      // Whichever end closes first removes the files, even when it did not create them. The host's
      // destructor later has to cope with names that are already gone.
      ByteChannel editor(name.c_str(), 0);
      editor.getDataPtr()[0] = 42;
    }
    // The editor's end removed the files; the host still reads its mapping.
    EXPECT_FALSE(exists(segmentPath(name)));
    EXPECT_FALSE(exists(infoPath(name)));
    EXPECT_EQ(host.getDataPtr()[0], 42);
    EXPECT_EQ(host.verifyMem(), 0) << "the host's open file outlives its name";
  }
  EXPECT_FALSE(exists(segmentPath(name)));
  EXPECT_TRUE(exists(keepFile));
  EXPECT_TRUE(exists(keepDir));
  ::unlink(keepFile.c_str());
  ::rmdir(keepDir.c_str());
}

TEST(IpcLifetime, CreateReplacesStaleSegments) {
  const std::string name = ipctest::uniqueName();
  ByteChannel first(name.c_str(), 8);
  ASSERT_EQ(first.lock(), 0);
  // Creating under a name in use does not reuse the old header: the count becomes 20 instead of 8,
  // and the lock that first holds is not carried over.
  ByteChannel second(name.c_str(), 20);
  const KVIPCInfo info = ipctest::readInfo(name);
  EXPECT_EQ(info.count, 20u);
  EXPECT_EQ(info.lockWord, 0u) << "a new header starts unlocked";
  EXPECT_EQ(second.verifyMem(), 0);
}

TEST(IpcLifetime, AChannelRemovesOnlyTheSegmentsItOpened) {
  const std::string name = ipctest::uniqueName();
  // Held by pointer so that the test can destroy these two while the newer channel is still alive.
  auto first = std::make_unique<ByteChannel>(name.c_str(), 8);
  auto editor = std::make_unique<ByteChannel>(name.c_str(), 0);
  // Another host makes the channel anew under the same name.
  ByteChannel second(name.c_str(), 20);
  // The name now leads to the newer channel's files, so the destructor can't go by name alone; it
  // must leave files alone that are not the ones it opened.
  first.reset();
  editor.reset();
  EXPECT_TRUE(exists(segmentPath(name))) << "the newer channel's segments were removed";
  EXPECT_TRUE(exists(infoPath(name)));
  EXPECT_EQ(ipctest::readInfo(name).count, 20u);
  ByteChannel reopened(name.c_str(), 0);
  reopened.detach();
  EXPECT_TRUE(exists(segmentPath(name))) << "a detached channel removes nothing";
}

namespace {

std::string peerExchangeLock(const std::string& name) {
  return ipctest::runProgram(peer() + " exchangelock " + ipctest::quoted(name)).output;
}

}  // namespace

TEST(IpcExchangeLock, OneHolderAtATimeAndTheHostHandsItToTheProgramItStarts) {
  const std::string name = ipctest::uniqueName("kvlock");
  // The lock file stays on disk after its holders are gone, so the test deletes it itself. A
  // destructor does this even when an ASSERT returns early, and being declared before the locks it
  // runs after theirs.
  struct Remove {
    std::string path;
    ~Remove() { ::unlink(path.c_str()); }
  } remove{segmentPath(name)};

  EXPECT_EQ(peerExchangeLock(name), "lock=taken adopted=0\n") << "nobody holds it";
  {
    // An editor's lock: closed on exec, so a started program finds it held.
    KVIPCChannelLock editor(name);
    // The helper above took the lock and exited, and the lock is free again: unlike the channel's
    // lock word, this one does not outlast its holder.
    ASSERT_EQ(editor.take(), KVIPCChannelLock::kTaken);
    EXPECT_FALSE(editor.adopted());
    KVIPCLockNote note;
    note.holder = 4242;
    note.host = 17;
    note.recordDevice = 5;
    // Too large for 32 bits, so a note field that cut the inode number short would be noticed.
    note.recordInode = 123456789012ull;
    ASSERT_TRUE(editor.writeNote(note));
    KVIPCChannelLock second(name);
    // A second object is refused even within the same process and thread; this lock is not
    // recursive.
    EXPECT_EQ(second.take(), KVIPCChannelLock::kBusy);
    EXPECT_FALSE(second.held());
    EXPECT_FALSE(second.writeNote(note)) << "only the holder writes the note";
    // Reading the note needs no hold on the lock, which is how a refused program can tell who has
    // it.
    const KVIPCLockNote read = second.note();
    EXPECT_EQ(read.holder, 4242);
    EXPECT_EQ(read.host, 17);
    EXPECT_EQ(read.recordDevice, 5u);
    EXPECT_EQ(read.recordInode, 123456789012ull);
    EXPECT_EQ(peerExchangeLock(name), "lock=busy holder=4242\n");
  }
  {
    // A host's lock: the program it starts holds it with it.
    KVIPCChannelLock host(name);
    ASSERT_EQ(host.takeWaiting(1000), KVIPCChannelLock::kTaken);
    // The helper reports adopted=1 because it inherited the host's hold instead of taking its own.
    // Its exit does not end that hold, as the refusal of the next object shows.
    EXPECT_EQ(peerExchangeLock(name), "lock=taken adopted=1\n");
    KVIPCChannelLock other(name);
    EXPECT_EQ(other.takeWaiting(50), KVIPCChannelLock::kBusy) << "a second host waits, then gives up";
  }
  EXPECT_EQ(peerExchangeLock(name), "lock=taken adopted=0\n") << "given back";
  EXPECT_EQ(modeOf(segmentPath(name)), mode_t(0600));
}
