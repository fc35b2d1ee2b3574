// Two processes exchange the host record and the planes: the test host
// creates and fills the channels and starts kvipcpeer in the editor's
// place; the peer inverts the planes and changes the block.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "IPCParams2.h"
#include "ipc_test_util.h"

namespace fs = std::filesystem;

namespace {

// Runs the test host as a child process, which starts the peer on the other end of the channels,
// then compares what both report and leave on disk. The fixture's host() builds the command line
// around a private output folder and returns the exit status, the raw output and the values looked
// up by name. Files whose names begin with in_ hold what was sent, the same names without it what
// came back, so they can be compared only after host() has returned.
std::string bin(const char* program) { return std::string(KV_BUILD_DIR) + "/bin/" + program; }

std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class IpcExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the name has to be a writable array and not a pointer
    // to a literal.
    char tmpl[] = "/tmp/kvipc_exchange_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    out = tmpl;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(out, ec);
  }

  ipctest::RunResult host(const std::string& options) {
    // The options are appended unquoted so that one string can carry several of them; a caller has
    // to quote a value that may hold blanks.
    return ipctest::runProgram(bin("kvtesthost") + " --editor " + ipctest::quoted(bin("kvipcpeer")) +
                               " --out " + ipctest::quoted(out) + " " + options);
  }

  std::vector<unsigned char> file(const std::string& name) { return readBytes(out + "/" + name); }

  // Every sample inside the rows inverted, row padding untouched.
  void expectPlanesInverted(int width, int height, int rowBytes) {
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      const auto in = file("in_plane" + std::to_string(c) + ".raw");
      const auto res = file("plane" + std::to_string(c) + ".raw");
      // The size checks come before any indexing: a fatal failure leaves this helper at once, so
      // the copies below can't read past a short file. The calling test itself goes on.
      ASSERT_EQ(in.size(), size_t(rowBytes) * height);
      ASSERT_EQ(res.size(), in.size());
      // Mismatches are counted, so a wrong plane gives one failure instead of one for each sample.
      int bad = 0;
      for (int y = 0; y < height; ++y)
        for (int b = 0; b < rowBytes; b += 2) {
          int16_t vin, vout;
          // memcpy reads the 16-bit value without casting a byte pointer to another type.
          std::memcpy(&vin, &in[size_t(y) * rowBytes + b], 2);
          std::memcpy(&vout, &res[size_t(y) * rowBytes + b], 2);
          // With width 37 and rows of 80 bytes, offsets 0 to 72 hold samples, which must come back
          // as 32767 minus the input; offsets 74, 76 and 78 are padding and must come back
          // unchanged.
          const int16_t expected = b < 2 * width ? int16_t(32767 - vin) : vin;
          bad += vout != expected;
        }
      EXPECT_EQ(bad, 0);
    }
  }

  std::string out;
};

// Each name stands for two segment files, the channel and its Info companion, so the search for
// leftovers looks at twelve paths.
const char* const kChannels[] = {KV_IPC_PARAM,  KV_IPC_PLANE0, KV_IPC_PLANE1,
                                 KV_IPC_PLANE2, KV_IPC_SRCICC, KV_IPC_XCHGPRESET};

}  // namespace

TEST_F(IpcExchangeTest, RecordBlockAndPlanesTravelBothWays) {
  std::vector<unsigned char> block(KV_PIPARAM_SIZE);
  // The pattern is cut to a byte: index 36 gives 255 and index 37 gives 262, stored as 6.
  // Neighbouring bytes differ, so a shifted copy would show.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7 + 3);
  writeBytes(out + "/block_in.bin", block);
  std::vector<unsigned char> icc(300);
  unsigned iccSum = 0;
  // The byte is stored first and the stored value is then added, so the sum is over the truncated
  // bytes, as the peer sees them.
  for (size_t i = 0; i < icc.size(); ++i) iccSum += icc[i] = static_cast<unsigned char>(i ^ 0x3c);
  writeBytes(out + "/profile.icc", icc);

  // A row needs 2 * 37 = 74 bytes, so 80 leaves 6 bytes of padding for the plane check to watch.
  const auto r = host("--run-mode 1 --width 37 --height 11 --row-bytes 80 --block " + out +
                      "/block_in.bin --icc " + out + "/profile.icc");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.values.at("host.exit"), "0") << r.output;
  EXPECT_EQ(r.values.at("host.result"), "0");
  EXPECT_EQ(r.values.at("host.text"), "");
  EXPECT_EQ(r.values.at("peer.runMode"), "1");
  EXPECT_EQ(r.values.at("peer.size"), "37x11");
  EXPECT_EQ(r.values.at("peer.rowBytes"), "80");
  EXPECT_EQ(r.values.at("peer.iccSize"), "300");
  EXPECT_EQ(r.values.at("peer.iccSum"), std::to_string(iccSum));
  // No preset was passed, so the peer must not report the value at all, not even an empty one.
  EXPECT_EQ(r.values.count("peer.preset"), 0u);

  EXPECT_EQ(file("in_block.bin"), block);
  const auto back = file("block.bin");
  ASSERT_EQ(back.size(), block.size());
  // The peer flips the same bits in each byte: byte 0 goes out as 3 and returns as 0x59.
  for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(back[i], block[i] ^ 0x5a) << i;
  expectPlanesInverted(37, 11, 80);

  // Both sides ended: no segment file of the exchange is left. Other test
  // hosts may run meanwhile; take their turn lock for the look.
  const std::string folder = KVIPCFolder::path();
  // There is no O_CREAT here, so the lock file must already exist.
  const int turn = ::open((folder + "/kvtesthost.lock").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  ASSERT_GE(turn, 0);
  ASSERT_EQ(::flock(turn, LOCK_EX), 0);
  for (const char* ch : kChannels) {
    EXPECT_FALSE(ipctest::exists(folder + "/" + ch)) << ch;
    EXPECT_FALSE(ipctest::exists(folder + "/" + ch + "Info")) << ch;
  }
  ::close(turn);
}

TEST_F(IpcExchangeTest, PresetPathAndMissingProfile) {
  const std::string preset = "/some folder/My Preset.vpp";
  const auto r = host("--grey 1 --image-type 1 --preset " + ipctest::quoted(preset));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.values.at("host.result"), "0") << r.output;
  EXPECT_EQ(r.values.at("peer.preset"), preset);
  EXPECT_EQ(r.values.at("peer.iccSize"), "0") << "the profile channel exists but holds no profile";
  EXPECT_EQ(r.values.at("peer.grey"), "1");
  EXPECT_EQ(file("in_plane0.raw"), file("in_plane2.raw")) << "a grey image fills all planes alike";
  // No size was given, so this relies on the host's defaults: 64 by 48, in rows of 128 bytes
  // without padding.
  expectPlanesInverted(64, 48, 128);
}

TEST_F(IpcExchangeTest, RealPhotograph) {
  const std::string photo = "/usr/share/doc/opencv-doc/examples/data/HappyFish.jpg";
  struct stat st;
  if (::stat(photo.c_str(), &st) != 0) GTEST_SKIP() << "opencv-doc is not installed";
  const auto r = host("--image-type 1 --image " + photo);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.values.at("host.result"), "0") << r.output;
  const std::string size = r.values.at("peer.size");
  // stoi stops at the first character that is no digit, so "640x480" gives 640, and the text after
  // the x gives 480.
  const int width = std::stoi(size), height = std::stoi(size.substr(size.find('x') + 1));
  EXPECT_GT(width, 100);
  // 8-bit samples arrive shifted left by 7.
  const auto in = file("in_plane1.raw");
  int notShifted = 0;
  // The low byte comes first, and a shift by 7 leaves its lower seven bits zero: 255 becomes
  // 0x7f80, whose low byte is 0x80.
  for (size_t i = 0; i + 1 < in.size(); i += 2) notShifted += (in[i] & 0x7f) != 0;
  EXPECT_EQ(notShifted, 0);
  expectPlanesInverted(width, height, 2 * width);
}

TEST_F(IpcExchangeTest, FailuresReachTheRecord) {
  struct Case {
    const char* what;
    const char* options;
    const char* text;
  };
  const Case cases[] = {
      {"guard behind plane 0", "--damage-guard 0", "IPC memory verify fail"},
      {"guard behind plane 2", "--damage-guard 2", "IPC memory verify fail"},
      {"image type 3", "--image-type 3", "Unsupported image type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = host(c.options);
    ASSERT_EQ(r.status, 0) << r.output;
    // The host itself still ends with 0; the editor's failure shows only in the values it prints.
    EXPECT_EQ(r.values.at("host.exit"), "255");
    EXPECT_EQ(r.values.at("host.result"), "2");
    EXPECT_EQ(r.values.at("host.text"), c.text);
    EXPECT_EQ(file("plane0.raw"), file("in_plane0.raw")) << "no sample was touched";
  }
}

TEST_F(IpcExchangeTest, HostReportsAnEditorThatCannotStart) {
  // host() would name the working peer, so the command is built here with a path that doesn't
  // exist in the fresh folder.
  const auto r = ipctest::runProgram(bin("kvtesthost") + " --editor " + ipctest::quoted(out + "/none"));
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("cannot start"), std::string::npos) << r.output;
}
