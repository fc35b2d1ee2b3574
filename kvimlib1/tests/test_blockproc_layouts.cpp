// Tile processors over interleaved and planar layouts: the walk, tile and
// band sizes, the caller allocator and guard checks, plane-count refusals,
// the seams and quantisation of the write-back, and identity round trips
// through every class (one on a real photograph).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host_image_fixture.h"
#include "kvimlib.h"
#include "kvutils/BlockProcC3P3.h"
#include "kvutils/BlockProcC3Pn.h"
#include "kvutils/BlockProcPmPn.h"
#include "kvutils/BlockProcPnC3.h"

namespace {
// A set of 16-bit signed planes of one size and pitch.
struct PlaneSet {
  int W, H, pitch;
  std::vector<std::vector<short>> data;
  std::vector<short*> ptr;
  PlaneSet(int n, int W_, int H_, short fill = 0) : W(W_), H(H_), pitch((W_ + 5) * 2) {
    data.assign(n, std::vector<short>((size_t)(W + 5) * H, fill));
    for (auto& d : data) ptr.push_back(d.data());
  }
  short& at(int k, int x, int y) { return data[k][(size_t)y * (W + 5) + x]; }
  const short* const* in() const { return const_cast<const short* const*>(ptr.data()); }
  short* const* out() { return ptr.data(); }
};

using Origins = std::vector<std::pair<int, int>>;

// Drives a processor to the end of its walk; `next` is its getABlock,
// `filter` runs on every tile.
template <class P>
Origins drive(
    P& p, const std::function<bool()>& next, const std::function<void()>& filter = [] {}) {
  Origins o;
  while (next()) {
    o.push_back({p.m_curX, p.m_curY});
    filter();
    EXPECT_EQ(p.setBlock(), 1);
    if (o.size() > 10000) break;
  }
  return o;
}

void setTile(GIMG<float>* t, float v) {
  for (int y = 0; y < t->height; ++y)
    for (int x = 0; x < t->width; ++x) t->row(y)[x] = v;
}
void setTile(IMG3<float>* t, float v) {
  for (int y = 0; y < t->height; ++y)
    for (int x = 0; x < 3 * t->width; ++x) t->row(y)[x] = v;
}

struct Allocator {
  int allocs = 0, frees = 0;
  std::vector<int> sizes;
  static void* alloc(int bytes, void* user) {
    Allocator* a = static_cast<Allocator*>(user);
    ++a->allocs;
    a->sizes.push_back(bytes);
    return std::malloc((size_t)bytes);
  }
  static void release(void* block, void* user) {
    ++static_cast<Allocator*>(user)->frees;
    std::free(block);
  }
};
}  // namespace

// ---- walk and sizes ---------------------------------------------------------------------

// Block 240 and fraction 0.25 over 1000 columns: tiles of 240, step 153; the
// row ends after the tile aligned to 760. Every class walks alike.
TEST(LayoutProcWalk, RowOfTilesAlignsTheLastToTheEdge) {
  const int W = 1000, H = 40;
  const Origins want = {{0, 0}, {153, 0}, {306, 0}, {459, 0}, {612, 0}, {760, 0}};
  HostImg in(1, W, H), out(1, W, H);
  PlaneSet planesIn(3, W, H), planesOut(3, W, H);
  for (int cls = 0; cls < 5; ++cls) {
    SCOPED_TRACE(cls);
    Origins got;
    int tileW = 0, stepX = 0, doneX = 0;
    if (cls < 2) {
      CBlockProcC3P3 p(cls == 1);
      ASSERT_EQ(p.init(1, in.data(), in.rowBytes, out.data(), out.rowBytes, W, H, 240, 240, 0.25f), 1);
      got = drive(p, [&] { return cls == 1 ? p.getABlockPlanes() != nullptr : p.getABlock() != nullptr; });
      tileW = p.m_tileW, stepX = p.m_stepX, doneX = p.m_doneX;
    } else if (cls == 2) {
      CBlockProcC3Pn p;
      ASSERT_EQ(p.init(1, in.data(), in.rowBytes, 3, planesOut.out(), planesOut.pitch, W, H, 240, 240, 0.25f), 1);
      got = drive(p, [&] { return p.getABlock() != nullptr; });
      tileW = p.m_tileW, stepX = p.m_stepX, doneX = p.m_doneX;
    } else if (cls == 3) {
      CBlockProcPmPn p;
      ASSERT_EQ(p.init(3, planesIn.in(), planesIn.pitch, 3, planesOut.out(), planesOut.pitch, W, H, 240, 240, 0.25f),
                1);
      got = drive(p, [&] { return p.getABlock() != nullptr; });
      tileW = p.m_tileW, stepX = p.m_stepX, doneX = p.m_doneX;
    } else {
      CBlockProcPnC3 p;
      ASSERT_EQ(p.init(3, planesIn.in(), planesIn.pitch, 1, out.data(), out.rowBytes, W, H, 240, 240, 0.25f), 1);
      got = drive(p, [&] { return p.getABlock() != nullptr; });
      tileW = p.m_tileW, stepX = p.m_stepX, doneX = p.m_doneX;
    }
    EXPECT_EQ(tileW, 240);
    EXPECT_EQ(stepX, 153);
    EXPECT_EQ(got, want);
    EXPECT_EQ(doneX, W);  // the last tile wrote only W − 760 columns
  }
}

// An image smaller than one tile is one tile at (0, 0); getABlock hands the
// same tile again until it is written back, then nothing.
TEST(LayoutProcWalk, SingleTileLargerThanTheImage) {
  const int W = 300, H = 300;
  PlaneSet in(1, W, H), out(1, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) in.at(0, x, y) = (short)(x * 100 + y);
  CBlockProcPmPn p;
  ASSERT_EQ(p.init(1, in.in(), in.pitch, 1, out.out(), out.pitch, W, H, 240, 240, 0.25f), 1);
  EXPECT_EQ(p.m_tileW, 304);
  EXPECT_EQ(p.m_tileH, 304);
  ASSERT_NE(p.getABlock(), nullptr);
  GIMG<float>** t = p.getABlock();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(p.m_curX, 0);
  EXPECT_EQ(p.m_curY, 0);
  // Columns and rows 300..303 repeat column and row 299.
  EXPECT_EQ(t[0]->row(10)[303], (float)in.at(0, 299, 10) / 32768.0f);
  EXPECT_EQ(t[0]->row(303)[7], (float)in.at(0, 7, 299) / 32768.0f);
  EXPECT_EQ(t[0]->row(303)[303], (float)in.at(0, 299, 299) / 32768.0f);
  setTile(t[1], 0.5f);
  EXPECT_EQ(p.setBlock(), 1);
  EXPECT_EQ(p.m_doneX, 300);
  EXPECT_EQ(out.at(0, 0, 0), 16384);
  EXPECT_EQ(out.at(0, 299, 299), 16384);
  EXPECT_EQ(p.getABlock(), nullptr);
  EXPECT_EQ(p.getABlock(), nullptr);
}

TEST(LayoutProcSizes, BandRowBytesByClass) {
  struct Case {
    const char* cls;
    int type, W, want;
  };
  const Case cases[] = {{"C3P3", 1, 100, 304}, {"C3P3", 1, 96, 296},  {"C3P3", 3, 100, 608}, {"C3Pn", 1, 100, 208},
                        {"C3Pn", 1, 96, 192},  {"PmPn", 0, 100, 208}, {"PmPn", 0, 96, 192},  {"PnC3", 1, 100, 304},
                        {"PnC3", 1, 96, 288},  {"PnC3", 3, 100, 608}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " type " + std::to_string(c.type) + " width " + std::to_string(c.W));
    const int H = 20;
    HostImg host(c.type ? c.type : 1, c.W, H);
    PlaneSet planes(3, c.W, H);
    const std::string cls = c.cls;
    int got = -1;
    if (cls == "C3P3") {
      CBlockProcC3P3 p;
      ASSERT_EQ(p.init(c.type, host.data(), host.rowBytes, host.data(), host.rowBytes, c.W, H, 64, 64, 0.25f), 1);
      got = p.m_bandRowBytes;
      EXPECT_EQ(p.m_band->size, got * (p.m_tileH + 1));
    } else if (cls == "C3Pn") {
      CBlockProcC3Pn p;
      ASSERT_EQ(p.init(c.type, host.data(), host.rowBytes, 3, planes.out(), planes.pitch, c.W, H, 64, 64, 0.25f), 1);
      got = p.m_bandRowBytes;
    } else if (cls == "PmPn") {
      CBlockProcPmPn p;
      ASSERT_EQ(p.init(3, planes.in(), planes.pitch, 3, planes.out(), planes.pitch, c.W, H, 64, 64, 0.25f), 1);
      got = p.m_bandRowBytes;
    } else {
      CBlockProcPnC3 p;
      ASSERT_EQ(p.init(3, planes.in(), planes.pitch, c.type, host.data(), host.rowBytes, c.W, H, 64, 64, 0.25f), 1);
      got = p.m_bandRowBytes;
    }
    EXPECT_EQ(got, c.want);
  }
}

// A band of 304 × (240 + 1) + 1 bytes is asked of the caller's allocator
// when both callbacks are given; with only one the array allocator serves.
TEST(LayoutProcSizes, BandsFromTheCallersAllocator) {
  const int W = 100, H = 540;
  HostImg in(1, W, H), out(1, W, H);
  {
    Allocator a;
    {
      CBlockProcC3P3 p;
      ASSERT_EQ(p.init(1, in.data(), in.rowBytes, out.data(), out.rowBytes, W, H, 240, 240, 0.25f, &Allocator::alloc,
                       &Allocator::release, &a),
                1);
      EXPECT_EQ(p.m_tileH, 240);
      EXPECT_EQ(a.sizes, std::vector<int>{73265});
      EXPECT_TRUE(p.m_band->fromCaller);
      // A second init releases the first band before taking a new one.
      ASSERT_EQ(p.init(1, in.data(), in.rowBytes, out.data(), out.rowBytes, W, H, 240, 240, 0.25f, &Allocator::alloc,
                       &Allocator::release, &a),
                1);
      EXPECT_EQ(a.allocs, 2);
      EXPECT_EQ(a.frees, 1);
    }
    EXPECT_EQ(a.frees, 2);
  }
  {
    Allocator a;
    CBlockProcC3P3 p;
    ASSERT_EQ(p.init(1, in.data(), in.rowBytes, out.data(), out.rowBytes, W, H, 240, 240, 0.25f, &Allocator::alloc,
                     nullptr, &a),
              1);
    EXPECT_EQ(a.allocs, 0);
    EXPECT_FALSE(p.m_band->fromCaller);
  }
  {
    Allocator a;
    PlaneSet planes(4, W, H);
    CBlockProcPmPn p;
    ASSERT_EQ(p.init(2, planes.in(), planes.pitch, 2, planes.out() + 2, planes.pitch, W, H, 240, 240, 0.25f,
                     &Allocator::alloc, &Allocator::release, &a),
              1);
    EXPECT_EQ(a.sizes, (std::vector<int>{208 * 241 + 1, 208 * 241 + 1}));
  }
}

// A byte written just past a band makes destruction throw 104, after the
// other bands were released; while another exception unwinds it is logged.
TEST(LayoutProcGuards, DamagedBandGuardThrows104) {
  const int W = 64, H = 48;
  HostImg in(1, W, H);
  PlaneSet planes(4, W, H);
  Allocator a;
  auto* p = new CBlockProcC3Pn;
  ASSERT_EQ(p->init(1, in.data(), in.rowBytes, 4, planes.out(), planes.pitch, W, H, 64, 64, 0.25f, &Allocator::alloc,
                    &Allocator::release, &a),
            1);
  p->m_bands[1]->data[p->m_bands[1]->size] = 0;
  int thrown = 0;
  try {
    delete p;
  } catch (int e) {
    thrown = e;
  }
  EXPECT_EQ(thrown, 104);
  EXPECT_EQ(a.frees, 3);  // bands 0, 2 and 3; the damaged one is kept

  clearErrMsg();
  thrown = 0;
  try {
    CBlockProcC3P3 q;
    ASSERT_EQ(q.init(1, in.data(), in.rowBytes, in.data(), in.rowBytes, W, H, 64, 64, 0.25f), 1);
    q.m_band->data[q.m_band->size] = 'x';
    throw 5;
  } catch (int e) {
    thrown = e;
  }
  EXPECT_EQ(thrown, 5);
  EXPECT_NE(std::string(getErrMsg()).find("104"), std::string::npos);
}

// Plane counts outside a class's range are refused before anything changes.
TEST(LayoutProcInit, PlaneCountsOutsideTheRangeReturnZero) {
  const int W = 32, H = 32;
  HostImg host(1, W, H);
  PlaneSet planes(7, W, H);
  for (int n : {-1, 0, 2, 7}) {
    SCOPED_TRACE(n);
    CBlockProcC3Pn a;
    EXPECT_EQ(a.init(1, host.data(), host.rowBytes, n, planes.out(), planes.pitch, W, H, 64, 64, 0.25f), 0);
    EXPECT_EQ(a.m_width, 0);
    EXPECT_EQ(a.m_tiles[0], nullptr);
    EXPECT_EQ(a.getABlock(), nullptr);
    CBlockProcPnC3 b;
    EXPECT_EQ(b.init(n, planes.in(), planes.pitch, 1, host.data(), host.rowBytes, W, H, 64, 64, 0.25f), 0);
    EXPECT_EQ(b.m_width, 0);
    EXPECT_EQ(b.m_band, nullptr);
    EXPECT_EQ(b.getABlock(), nullptr);
  }
  for (auto mn : {std::make_pair(7, 1), std::make_pair(-1, 1), std::make_pair(1, 7), std::make_pair(2, -1)}) {
    SCOPED_TRACE(std::to_string(mn.first) + "," + std::to_string(mn.second));
    CBlockProcPmPn c;
    EXPECT_EQ(c.init(mn.first, planes.in(), planes.pitch, mn.second, planes.out(), planes.pitch, W, H, 64, 64, 0.25f),
              0);
    EXPECT_EQ(c.m_width, 0);
    EXPECT_EQ(c.m_tiles[0], nullptr);
  }
  // Re-initialising with fewer planes leaves the slots beyond them empty.
  CBlockProcPmPn d;
  ASSERT_EQ(d.init(3, planes.in(), planes.pitch, 3, planes.out() + 3, planes.pitch, W, H, 64, 64, 0.25f), 1);
  ASSERT_EQ(d.init(1, planes.in(), planes.pitch, 1, planes.out() + 3, planes.pitch, W, H, 64, 64, 0.25f), 1);
  for (int k = 2; k < 12; ++k) EXPECT_EQ(d.m_tiles[k], nullptr) << k;
  for (int k = 1; k < 6; ++k) EXPECT_EQ(d.m_bands[k], nullptr) << k;
}

TEST(LayoutProcInit, ConstructorsStartEmpty) {
  CBlockProcC3P3 a(true), b;
  EXPECT_TRUE(a.m_planar);
  EXPECT_FALSE(b.m_planar);
  EXPECT_FLOAT_EQ(a.m_alpha, -0.05f);
  EXPECT_EQ(a.m_tile3, nullptr);
  EXPECT_EQ(a.m_band, nullptr);
  EXPECT_EQ(a.getABlockPlanes(), nullptr);
  EXPECT_EQ(b.getABlock(), nullptr);
  CBlockProcPmPn c;
  EXPECT_FLOAT_EQ(c.m_alpha, -0.05f);
  EXPECT_FLOAT_EQ(CBlockProcC3Pn(0.0f).m_alpha, 0.0f);
  EXPECT_FLOAT_EQ(CBlockProcPnC3().m_alpha, -0.05f);
}

// The wrong getter of CBlockProcC3P3 and an unsupported host type give null.
TEST(LayoutProcInit, WrongModeAndUnsupportedTypeGiveNoTile) {
  const int W = 32, H = 32;
  HostImg host(1, W, H);
  CBlockProcC3P3 inter(false), planar(true);
  ASSERT_EQ(inter.init(1, host.data(), host.rowBytes, host.data(), host.rowBytes, W, H, 64, 64, 0.25f), 1);
  ASSERT_EQ(planar.init(1, host.data(), host.rowBytes, host.data(), host.rowBytes, W, H, 64, 64, 0.25f), 1);
  EXPECT_EQ(inter.getABlockPlanes(), nullptr);
  EXPECT_EQ(planar.getABlock(), nullptr);
  for (int type : {5, 7, 0}) {
    SCOPED_TRACE(type);
    ASSERT_EQ(inter.init(type, host.data(), host.rowBytes, host.data(), host.rowBytes, W, H, 64, 64, 0.25f), 1);
    EXPECT_EQ(inter.getABlock(), nullptr);
    EXPECT_EQ(inter.getABlock(), nullptr);
    CBlockProcC3Pn c;
    PlaneSet planes(3, W, H);
    ASSERT_EQ(c.init(type, host.data(), host.rowBytes, 3, planes.out(), planes.pitch, W, H, 64, 64, 0.25f), 1);
    EXPECT_EQ(c.getABlock(), nullptr);
  }
}

// ---- write-back -----------------------------------------------------------------------------

namespace {
// One processor with its buffers, seen through what the write-back tests
// need: its walk members, its band(s), its output and its work tiles. The
// three channels are the host channels, or output planes 0..2.
struct Rig {
  std::string name;
  int W = 0, H = 0;
  float scale = 32768.0f;  // work values to output samples
  virtual ~Rig() noexcept(false) = default;
  virtual bool get() = 0;
  virtual int set() = 0;
  virtual void fillTiles(float v) = 0;
  virtual float tileAt(int x, int y, int c) = 0;
  virtual long bandAt(int r, int x, int c) = 0;
  virtual void setBand(long v) = 0;
  virtual long outAt(int x, int y, int c) = 0;
  virtual void setOut(long v) = 0;
  virtual int& curX() = 0;
  virtual int& curY() = 0;
  virtual int& doneX() = 0;
  virtual int& bandEnd() = 0;
  virtual int tileW() = 0;
};

template <class P>
struct RigT : Rig {
  P p;
  template <class... A>
  explicit RigT(A... a) : p(a...) {}
  int& curX() override { return p.m_curX; }
  int& curY() override { return p.m_curY; }
  int& doneX() override { return p.m_doneX; }
  int& bandEnd() override { return p.m_bandEnd; }
  int tileW() override { return p.m_tileW; }
  int set() override { return p.setBlock(); }
};

// Host-layout output and band (three interleaved samples of 1 or 2 bytes).
template <class P>
struct HostOutRig : RigT<P> {
  HostImg out;
  int bytes;
  template <class... A>
  HostOutRig(int type, int W_, int H_, A... a) : RigT<P>(a...), out(type, W_, H_), bytes(type == 3 ? 2 : 1) {
    this->W = W_, this->H = H_;
    this->scale = type == 3 ? 32768.0f : 256.0f;
  }
  long bandAt(int r, int x, int c) override {
    const unsigned char* q = this->p.m_band->data + (size_t)r * this->p.m_bandRowBytes + ((size_t)x * 3 + c) * bytes;
    return bytes == 1 ? *q : *reinterpret_cast<const uint16_t*>(q);
  }
  void setBand(long v) override {
    BandBuffer* b = this->p.m_band;
    for (int i = 0; i + bytes <= b->size; i += bytes)
      if (bytes == 1)
        b->data[i] = (unsigned char)v;
      else
        *reinterpret_cast<uint16_t*>(b->data + i) = (uint16_t)v;
  }
  long outAt(int x, int y, int c) override { return out.at(x, y, c); }
  void setOut(long v) override {
    out.fill([&](int, int, int) { return (unsigned)v; });
  }
};

struct RigC3P3 : HostOutRig<CBlockProcC3P3> {
  HostImg in;
  RigC3P3(bool planar, int type, int W_, int H_, int block) : HostOutRig(type, W_, H_, planar), in(type, W_, H_) {
    name = std::string(planar ? "C3P3 planar" : "C3P3") + " type " + std::to_string(type);
    EXPECT_EQ(p.init(type, in.data(), in.rowBytes, out.data(), out.rowBytes, W, H, block, block, 0.25f), 1);
  }
  bool get() override { return p.m_planar ? p.getABlockPlanes() != nullptr : p.getABlock() != nullptr; }
  void fillTiles(float v) override {
    if (p.m_planar)
      for (auto* t : p.m_tiles) setTile(t, v);
    else
      setTile(p.m_tile3, v);
  }
  float tileAt(int x, int y, int c) override {
    return p.m_planar ? p.m_tiles[c]->row(y)[x] : p.m_tile3->row(y)[3 * x + c];
  }
};

struct RigPnC3 : HostOutRig<CBlockProcPnC3> {
  PlaneSet in;
  RigPnC3(int type, int W_, int H_, int block) : HostOutRig(type, W_, H_), in(3, W_, H_) {
    name = "PnC3 type " + std::to_string(type);
    EXPECT_EQ(p.init(3, in.in(), in.pitch, type, out.data(), out.rowBytes, W, H, block, block, 0.25f), 1);
  }
  bool get() override { return p.getABlock() != nullptr; }
  void fillTiles(float v) override {
    for (int k = 0; k < 3; ++k) setTile(p.m_tiles[k], v);
  }
  float tileAt(int x, int y, int c) override { return p.m_tiles[c]->row(y)[x]; }
};

// Plane outputs: channel c is output plane c.
template <class P>
struct PlaneOutRig : RigT<P> {
  PlaneSet out;
  int firstOut = 0;  // index of output tile 0 among the work tiles
  PlaneOutRig(int W_, int H_) : out(3, W_, H_) { this->W = W_, this->H = H_; }
  bool get() override { return this->p.getABlock() != nullptr; }
  float tileAt(int x, int y, int c) override { return this->p.m_tiles[firstOut + c]->row(y)[x]; }
  void fillTiles(float v) override {
    for (int k = 0; k < 3; ++k) setTile(this->p.m_tiles[firstOut + k], v);
  }
  long bandAt(int r, int x, int c) override {
    return reinterpret_cast<const short*>(this->p.m_bands[c]->data + (size_t)r * this->p.m_bandRowBytes)[x];
  }
  void setBand(long v) override {
    for (int k = 0; k < 3; ++k) {
      BandBuffer* b = this->p.m_bands[k];
      for (int i = 0; i + 2 <= b->size; i += 2) *reinterpret_cast<short*>(b->data + i) = (short)v;
    }
  }
  long outAt(int x, int y, int c) override { return out.at(c, x, y); }
  void setOut(long v) override {
    for (auto& d : out.data) std::fill(d.begin(), d.end(), (short)v);
  }
};

struct RigC3Pn : PlaneOutRig<CBlockProcC3Pn> {
  HostImg in;
  RigC3Pn(int W_, int H_, int block) : PlaneOutRig(W_, H_), in(1, W_, H_) {
    name = "C3Pn";
    EXPECT_EQ(p.init(1, in.data(), in.rowBytes, 3, out.out(), out.pitch, W, H, block, block, 0.25f), 1);
  }
};

struct RigPmPn : PlaneOutRig<CBlockProcPmPn> {
  PlaneSet in;
  RigPmPn(int m, int W_, int H_, int block) : PlaneOutRig(W_, H_), in(3, W_, H_) {
    name = "PmPn m " + std::to_string(m);
    firstOut = m;
    EXPECT_EQ(p.init(m, in.in(), in.pitch, 3, out.out(), out.pitch, W, H, block, block, 0.25f), 1);
  }
};

using Rigs = std::vector<std::unique_ptr<Rig>>;
Rigs hostRigs(int type, int W, int H, int block) {
  Rigs r;
  r.emplace_back(new RigC3P3(false, type, W, H, block));
  r.emplace_back(new RigC3P3(true, type, W, H, block));
  r.emplace_back(new RigPnC3(type, W, H, block));
  return r;
}
Rigs planeRigs(int W, int H, int block) {
  Rigs r;
  r.emplace_back(new RigC3Pn(W, H, block));
  r.emplace_back(new RigPmPn(0, W, H, block));
  r.emplace_back(new RigPmPn(2, W, H, block));
  return r;
}
Rigs allRigs(int W, int H, int block) {
  Rigs r;
  auto add = [&](Rigs more) {
    for (auto& x : more) r.push_back(std::move(x));
  };
  add(hostRigs(1, W, H, block));
  add(hostRigs(3, W, H, block));
  add(planeRigs(W, H, block));
  return r;
}
}  // namespace

// dx = 1: band sample 100 and tile value 200 give 150 in the band; the
// columns right of the overlap take the tile's value.
TEST(LayoutProcSeams, VerticalSeamOfOneColumn) {
  for (auto& r : allRigs(1000, 16, 240)) {
    SCOPED_TRACE(r->name);
    ASSERT_TRUE(r->get());
    r->curX() = 10;
    r->doneX() = 11;
    r->setBand(100);
    r->fillTiles(200.0f / r->scale);
    ASSERT_EQ(r->set(), 1);
    for (int row = 0; row < 16; ++row)
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(r->bandAt(row, 9, c), 100);
        ASSERT_EQ(r->bandAt(row, 10, c), 150);
        ASSERT_EQ(r->bandAt(row, 11, c), 200);
        ASSERT_EQ(r->bandAt(row, 249, c), 200);
        ASSERT_EQ(r->bandAt(row, 250, c), 100);
      }
    EXPECT_EQ(r->doneX(), 250);
    EXPECT_EQ(r->outAt(0, 0, 0), 0);  // not the last tile of its row: no output yet
  }
}

// dx = 4 with the default shape −0.05: weights 0, 0.5, 1, 1 for the new
// tile, so band 40 and tile 200 give 40, 120, 200, 200.
TEST(LayoutProcSeams, VerticalSeamFollowsTheWeights) {
  for (auto& r : allRigs(1000, 16, 240)) {
    SCOPED_TRACE(r->name);
    ASSERT_TRUE(r->get());
    r->curX() = 10;
    r->doneX() = 14;
    r->setBand(40);
    r->fillTiles(200.0f / r->scale);
    ASSERT_EQ(r->set(), 1);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(r->bandAt(7, 10, c), 40);
      EXPECT_EQ(r->bandAt(7, 11, c), 120);
      EXPECT_EQ(r->bandAt(7, 12, c), 200);
      EXPECT_EQ(r->bandAt(7, 13, c), 200);
    }
  }
}

// dy = 3: band 200 over output 100 gives rows of 125, 150, 175, then 200;
// rows above the tile row stay.
TEST(LayoutProcSeams, HorizontalSeamOfThreeRows) {
  for (auto& r : allRigs(40, 60, 240)) {
    SCOPED_TRACE(r->name);
    ASSERT_TRUE(r->get());
    r->setOut(100);
    r->curY() = 5;
    r->bandEnd() = 8;
    r->fillTiles(200.0f / r->scale);
    ASSERT_EQ(r->set(), 1);
    for (int y = 0; y < 60; ++y) {
      const long want = y < 5 ? 100 : y == 5 ? 125 : y == 6 ? 150 : y == 7 ? 175 : 200;
      for (int x = 0; x < 40; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(r->outAt(x, y, c), want) << x << "," << y << "," << c;
    }
    EXPECT_EQ(r->doneX(), 40);
  }
}

// The horizontal blend truncates toward zero: −3 over 0 at weight 0.5 is −1.
TEST(LayoutProcSeams, PlaneSeamTruncatesTowardZero) {
  for (auto& r : planeRigs(40, 20, 240)) {
    SCOPED_TRACE(r->name);
    ASSERT_TRUE(r->get());
    r->setOut(0);
    r->curY() = 5;
    r->bandEnd() = 6;
    r->fillTiles(-3.0f / 32768.0f);
    ASSERT_EQ(r->set(), 1);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(r->outAt(17, 4, c), 0);
      EXPECT_EQ(r->outAt(17, 5, c), -1);
      EXPECT_EQ(r->outAt(17, 6, c), -3);
    }
  }
}

// A tile right of what was written changes nothing; a tile row starting
// below the previous one fills the band but leaves the output and doneX.
TEST(LayoutProcSeams, RefusedWriteBacks) {
  for (auto& r : allRigs(40, 60, 240)) {
    SCOPED_TRACE(r->name);
    ASSERT_TRUE(r->get());
    r->setOut(100);
    r->setBand(100);
    r->curX() = 20;
    r->doneX() = 10;
    r->fillTiles(0.25f);
    EXPECT_EQ(r->set(), 0);
    EXPECT_EQ(r->tileAt(3, 3, 1), 0.25f);
    EXPECT_EQ(r->bandAt(0, 20, 0), 100);
    EXPECT_EQ(r->doneX(), 10);

    r->curX() = 0;
    r->doneX() = 0;
    r->curY() = 10;
    r->bandEnd() = 4;
    r->fillTiles(200.0f / r->scale);
    EXPECT_EQ(r->set(), 0);
    EXPECT_EQ(r->bandAt(0, 0, 0), 200);
    EXPECT_EQ(r->outAt(0, 10, 0), 100);
    EXPECT_EQ(r->doneX(), 0);
  }
}

// Host-layout outputs of another type than 1 and 3 are refused before
// anything changes.
TEST(LayoutProcSeams, UnsupportedHostTypeIsRefused) {
  Rigs rigs;
  rigs.emplace_back(new RigC3P3(false, 5, 40, 20, 240));
  rigs.emplace_back(new RigC3P3(true, 7, 40, 20, 240));
  rigs.emplace_back(new RigPnC3(6, 40, 20, 240));
  for (auto& r : rigs) {
    SCOPED_TRACE(r->name);
    EXPECT_EQ(r->get(), r->name.rfind("PnC3", 0) == 0);
    r->fillTiles(0.5f);
    EXPECT_EQ(r->set(), 0);
    EXPECT_EQ(r->tileAt(1, 1, 0), 0.5f);
    EXPECT_EQ(r->doneX(), 0);
  }
}

// Quantisation rounds to nearest (ties to even) and saturates to the
// output type only: a host 16-bit output can hold values above 32768.
TEST(LayoutProcSeams, QuantisationByOutputType) {
  struct Case {
    int kind;  // 1, 3: host type; 0: planes
    float value;
    long want;
  };
  const Case cases[] = {{1, 0.5f, 128},   {1, 0.501953125f, 128}, {1, 0.998f, 255}, {1, 1.0f, 255},
                        {1, -0.1f, 0},    {3, 1.5f, 49152},       {3, 2.5f, 65535}, {3, 0.25f, 8192},
                        {0, 1.0f, 32767}, {0, -1.0f, -32768},     {0, 0.5f, 16384}, {0, 1.0f / 65536, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " value " + std::to_string(c.value));
    Rigs rigs = c.kind ? hostRigs(c.kind, 40, 20, 240) : planeRigs(40, 20, 240);
    for (auto& r : rigs) {
      SCOPED_TRACE(r->name);
      ASSERT_TRUE(r->get());
      r->fillTiles(c.value);
      ASSERT_EQ(r->set(), 1);
      for (int c3 = 0; c3 < 3; ++c3) {
        EXPECT_EQ(r->outAt(0, 0, c3), c.want);
        EXPECT_EQ(r->outAt(39, 19, c3), c.want);
      }
    }
  }
}

// ---- identity round trips -----------------------------------------------------------------

namespace {
// Largest difference between two host images over the colour samples.
long maxHostDiff(const HostImg& a, const HostImg& b) {
  long d = 0;
  for (int y = 0; y < a.H; ++y)
    for (int x = 0; x < a.W; ++x)
      for (int s = 0; s < a.samples; ++s) d = std::max(d, std::labs((long)a.at(x, y, s) - (long)b.at(x, y, s)));
  return d;
}

void fillRandom(HostImg& img, unsigned seed, unsigned range) {
  std::mt19937 rng(seed);
  img.fill([&](int, int, int) { return (unsigned)(rng() % range); });
}

// Smooth content with some noise, so seams would show as steps.
void fillScene(HostImg& img, unsigned range) {
  std::mt19937 rng(7);
  img.fill([&](int x, int y, int s) {
    const double v = 0.5 + 0.4 * std::sin(x * 0.031 + s) * std::cos(y * 0.023 - s) + (double)(rng() % 9) / 200.0;
    return (unsigned)std::min<double>(range - 1, std::max(0.0, v * (range - 1)));
  });
}
}  // namespace

// Unfiltered tiles come back as the input, within 1 LSB, in both modes and
// both host types, over many seams.
TEST(LayoutProcRoundTrip, C3P3Identity) {
  const int W = 333, H = 211;
  for (int type : {1, 3}) {
    for (bool planar : {false, true}) {
      for (float alpha : {-0.05f, 0.0f}) {
        SCOPED_TRACE("type " + std::to_string(type) + (planar ? " planar" : "") + " alpha " + std::to_string(alpha));
        HostImg in(type, W, H), out(type, W, H);
        fillScene(in, type == 1 ? 256 : 32769);
        CBlockProcC3P3 p(planar, alpha);
        ASSERT_EQ(p.init(type, in.data(), in.rowBytes, out.data(), out.rowBytes, W, H, 64, 48, 0.25f), 1);
        const Origins o = drive(p, [&] { return planar ? p.getABlockPlanes() != nullptr : p.getABlock() != nullptr; });
        EXPECT_GT(o.size(), 20u);
        EXPECT_LE(maxHostDiff(in, out), 1);
      }
    }
  }
}

// Planes to planes: identity from m inputs, and m = 0 with the caller's
// values in the output tiles.
TEST(LayoutProcRoundTrip, PmPnIdentityAndNoInputs) {
  const int W = 257, H = 190;
  PlaneSet in(3, W, H), out(3, W, H, 5);
  std::mt19937 rng(3);
  for (auto& d : in.data)
    for (short& v : d) v = (short)(rng() % 65536 - 32768);
  {
    CBlockProcPmPn p;
    ASSERT_EQ(p.init(3, in.in(), in.pitch, 3, out.out(), out.pitch, W, H, 64, 64, 0.25f), 1);
    const Origins o = drive(
        p, [&] { return p.getABlock() != nullptr; },
        [&] {
          for (int k = 0; k < 3; ++k)
            for (int y = 0; y < p.m_tileH; ++y)
              for (int x = 0; x < p.m_tileW; ++x) p.m_tiles[3 + k]->row(y)[x] = p.m_tiles[k]->row(y)[x];
        });
    EXPECT_GT(o.size(), 15u);
    long d = 0;
    for (int k = 0; k < 3; ++k)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) d = std::max(d, std::labs((long)in.at(k, x, y) - (long)out.at(k, x, y)));
    EXPECT_LE(d, 1);
  }
  {
    CBlockProcPmPn p;
    ASSERT_EQ(p.init(0, nullptr, 0, 2, out.out(), out.pitch, W, H, 64, 64, 0.25f), 1);
    drive(
        p, [&] { return p.getABlock() != nullptr; },
        [&] {
          setTile(p.m_tiles[0], 0.25f);
          setTile(p.m_tiles[1], -0.5f);
        });
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        ASSERT_EQ(out.at(0, x, y), 8192);
        ASSERT_EQ(out.at(1, x, y), -16384);
      }
  }
}

// Host image to four planes and back, each stage within 1 LSB: tile 3 keeps
// what the caller left in it on the way in, and carries plane 3 without
// being written back on the way out.
TEST(LayoutProcRoundTrip, C3PnThenPnC3WithFourPlanes) {
  const int W = 300, H = 170;
  for (int type : {1, 3}) {
    SCOPED_TRACE(type);
    const int lsb = type == 1 ? 128 : 1;  // one host step in plane samples
    HostImg in(type, W, H), back(type, W, H);
    fillRandom(in, 11, type == 1 ? 256 : 32768);
    PlaneSet planes(4, W, H);
    {
      CBlockProcC3Pn p;
      ASSERT_EQ(p.init(type, in.data(), in.rowBytes, 4, planes.out(), planes.pitch, W, H, 64, 64, 0.25f), 1);
      float left = 0;
      bool first = true;
      drive(
          p,
          [&] {
            if (!p.getABlock()) return false;
            if (!first) {
              EXPECT_EQ(p.m_tiles[3]->row(5)[7], left);
            }
            return true;
          },
          [&] {
            first = false;
            for (int y = 0; y < p.m_tileH; ++y)
              for (int x = 0; x < p.m_tileW; ++x) p.m_tiles[3]->row(y)[x] = (float)((p.m_curX + x) % 200) / 32768.0f;
            left = p.m_tiles[3]->row(5)[7] * 32768.0f;  // setBlock scales the tile in place
          });
      // Plane k holds (s + 0.49) host steps; blends of equal samples
      // truncate, so a seam row may lose 1.
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          ASSERT_NEAR(planes.at(3, x, y), x % 200, 1) << x << "," << y;
          for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(planes.at(k, x, y), std::lround((in.at(x, y, k) + 0.49) * lsb), 1) << x << "," << y << "," << k;
        }
    }
    {
      CBlockProcPnC3 p;
      ASSERT_EQ(p.init(4, planes.in(), planes.pitch, type, back.data(), back.rowBytes, W, H, 64, 64, 0.25f), 1);
      drive(p, [&] {
        if (!p.getABlock()) return false;
        EXPECT_EQ(p.m_tiles[3]->row(2)[3], (float)planes.at(3, p.m_curX + 3, p.m_curY + 2) / 32768.0f);
        return true;
      });
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(back.at(x, y, k), std::lround((double)planes.at(k, x, y) / lsb), 1)
                << x << "," << y << "," << k;
    }
    EXPECT_LE(maxHostDiff(in, back), type == 1 ? 1 : 2);
  }
}

// A photograph through the interleaved and planar modes comes back within
// 1 LSB, almost every sample exactly.
TEST(LayoutProcPhoto, C3P3IdentityOnAPhotograph) {
  const std::string path = "/usr/share/doc/opencv-doc/examples/data/baboon.jpg";
  const cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
  if (photo.empty()) GTEST_SKIP() << "no photograph at " << path;
  const int W = photo.cols, H = photo.rows;
  for (int type : {1, 3}) {
    HostImg in(type, W, H);
    in.fill([&](int x, int y, int s) { return (unsigned)photo.at<cv::Vec3b>(y, x)[s] * (type == 1 ? 1u : 128u); });
    for (bool planar : {false, true}) {
      SCOPED_TRACE("type " + std::to_string(type) + (planar ? " planar" : ""));
      HostImg out(type, W, H);
      CBlockProcC3P3 p(planar);
      ASSERT_EQ(p.init(type, in.data(), in.rowBytes, out.data(), out.rowBytes, W, H, 128, 128, 0.25f), 1);
      drive(p, [&] { return planar ? p.getABlockPlanes() != nullptr : p.getABlock() != nullptr; });
      EXPECT_LE(maxHostDiff(in, out), 1);
      long differing = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          for (int s = 0; s < 3; ++s) differing += in.at(x, y, s) != out.at(x, y, s);
      EXPECT_LT(differing, (long)W * H * 3 / 20);
    }
  }
}
