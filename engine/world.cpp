// The engine's one world state, its large tables and the operations that set them.
#include "engine/world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <limits>
#include <new>
#include <vector>

#include "base/stop.h"
#include "base/trace.h"
#include "engine/fixed.h"
#include "engine/render.h"
#include "engine/workers.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qn {

// Rounds the request up to whole 2 MiB pages and hands back zeroed memory, since anonymous
// mappings and calloc both start as zeros. The block is never released here, and a refusal throws
// std::bad_alloc. Example: 5 MiB asks for 6 MiB, and exactly 4 MiB stays 4 MiB.
void* HugePages(size_t bytes) {
    constexpr size_t kHugePage = size_t{2} << 20;
    const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Twice the alignment's worth more than needed, then the ends cut off.
    void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    // Rounds the mapping's start up to a 2 MiB boundary. The extra page mapped above keeps `size`
    // bytes from there inside the mapping. Example: a start 1 MiB past a boundary moves up 1 MiB,
    // so 1 MiB is cut at the front and 1 MiB at the back.
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    // An already aligned mapping has no front to cut, and its whole extra page is cut at the back
    // instead.
    if (aligned > start) munmap(mapped, aligned - start);
    if (aligned + size < start + size + kHugePage) munmap(reinterpret_cast<void*>(aligned + size), start + kHugePage - aligned);
    // The return value is not checked: on a system without huge pages the aligned block still
    // works as plain pages.
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // refused where there are none: plain pages then
    return reinterpret_cast<void*>(aligned);
#else
    // calloc zeroes the block, as the anonymous mapping above does, so callers can rely on zeroed
    // tables on either path.
    void* block = std::calloc(size, 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
#endif
}

namespace {

// The one world state that every accessor and setter below reads and writes.
WorldState TheWorld{};

// In one block of huge pages where the system offers them.
LargeTables& Tables = *static_cast<LargeTables*>(HugePages(sizeof(LargeTables)));
// These are declared after Tables, so within this file they are initialised after it and bind to
// fields of the block it already points at.
auto& HeightMap = Tables.HeightMap;
auto& ColorMap = Tables.ColorMap;
auto& DetailTexture = Tables.DetailTexture;
auto& DetailSlopes = Tables.DetailSlopes;
auto& SunLightTable = Tables.SunLightTable;
auto& SkyLightTable = Tables.SkyLightTable;

// Zero sizes and a null pointer, so nothing that reads the view can reach pixels that have been
// freed.
void ClearImageView() { TheWorld.ImageBuffer = ArrayView{0, 0, 0, 0, nullptr, 0}; }

// Releases the memory, not just the contents.
template <typename T>
void Release(std::vector<T>& v) {
    // Swapping with an empty vector gives the capacity back; clear() would keep it.
    std::vector<T>().swap(v);
}

// Frees the pixels and the per-row buffers; the port size goes with them so
// that nothing sizes a loop by a port that no longer exists.
void FreePort() {
    // The view is cleared together with the pixels it points into. The sizes go to zero last, so
    // any loop sized by the port runs no times.
    Release(TheWorld.ImagePixels);
    ClearImageView();
    Release(TheWorld.Port.LightBuffer);
    Release(TheWorld.Port.SkyTable);
    TheWorld.Port.Width = 0;
    TheWorld.Port.Height = 0;
}

// Traces the message and stops the program with `status`; it never returns, so callers need no
// path after it.
[[noreturn]] void PortRefused(const std::string& message, int status) {
    Trace(TraceKind::Notice, "qn.renderport: " + message + "\n", true);
    StopProgram(status);
}

// Stride arithmetic of the ImageBuffer's view is 32-bit, which limits a port's
// bytes to 2 GiB whatever memory there is.
[[noreturn]] void PortTooLarge(int32_t width, int32_t height) {
    // Example: 30000 x 20000 at 4 bytes a pixel is 2,400,000,000 bytes, beyond 2 GiB.
    PortRefused("a " + std::to_string(width) + "x" + std::to_string(height) +
                    " image buffer is larger than the 2 GiB image limit", 1);
}

// The pixels fit, but not with the tables kept per row of them.
[[noreturn]] void PortTablesTooLarge(int32_t width, int32_t height, int threads) {
    // The figures come from PortBytes and ColumnScratchSets for the same thread count that was
    // checked, so the message reports the size that was refused.
    PortRefused("a " + std::to_string(width) + "x" + std::to_string(height) + " port needs " +
                    std::to_string(PortBytes(width, height, threads)) + " bytes with its per-row tables for " +
                    std::to_string(ColumnScratchSets(width, threads)) +
                    (ColumnScratchSets(width, threads) == 1 ? " drawing thread" : " drawing threads") +
                    ", more than the 2 GiB image limit", 1);
}

[[noreturn]] void PortAllocationFailed(int32_t width, int32_t height) {
    // Running out of memory exits with status 6, while a size beyond the limit exits with 1.
    PortRefused("not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) + " image buffer", 6);
}

// The old pixels are released before anything new is allocated, so the old and new buffers are
// never held at once. The size is taken in int64_t so that 4 * width * height cannot overflow
// before it is compared.
void AllocatePort(int32_t width, int32_t height) {
    Release(TheWorld.ImagePixels);
    ClearImageView();
    Trace(TraceKind::Progress, "allocating image buffer\n");
    const int64_t bytes = int64_t{4} * width * height;
    if (bytes > kMaxPortBytes) PortTooLarge(width, height);
    if (PortBytes(width, height, workercount()) > kMaxPortBytes) PortTablesTooLarge(width, height, workercount());
    try {
        // If any of the three allocations throws bad_alloc, the catch stops the program. The light
        // buffer and sky table hold one entry per image row.
        TheWorld.ImagePixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
        Trace(TraceKind::Progress, "allocating light buffer\n");
        std::vector<int32_t>(static_cast<size_t>(height), 0).swap(TheWorld.Port.LightBuffer);
        std::vector<RGBf>(static_cast<size_t>(height), RGBf{0.0f, 0.0f, 0.0f}).swap(TheWorld.Port.SkyTable);
    } catch (const std::bad_alloc&) {
        PortAllocationFailed(width, height);
    }
    // In the field order of HeightMapView below, the two strides here are swapped: a step in x
    // moves 4 * height bytes and a step in y moves 4, so the pixels lie column by column.
    TheWorld.ImageBuffer = ArrayView{4 * height, 4, width, height, TheWorld.ImagePixels.data(), kElementUInt32};
    TheWorld.Port.Width = width;
    TheWorld.Port.Height = height;
    // Projection is set to 0 even when renderport was asked for projection 1.
    TheWorld.Port.Projection = 0;
}

// Cells or height units in fixed point (CellFixed or HeightFixed), through a 32-bit float first.
fixed12_t ToFixed(float v) { return RoundToInt32(F32(static_cast<double>(v) * double{kFracUnit})); }

} // namespace

//----------------------------------------------------------------------------------
// Engine-internal access
//----------------------------------------------------------------------------------

WorldState& World() { return TheWorld; }
LargeTables& WorldTables() { return Tables; }

// Built on the first call, under C++'s one-time static initialisation, and kept for the program's
// life. The sun is white and the sky black, so each sum is 1 in every colour.
const UnlitTables& UnlitLights() {
    struct Block {
        RGBf Sun[kLightTableEntries];
        RGBf Sky[kLightTableEntries];
        LightSum Sums[kLightTableEntries];
    };
    static const UnlitTables tables = [] {
        Block& b = *static_cast<Block*>(HugePages(sizeof(Block)));
        std::fill(b.Sun, b.Sun + kLightTableEntries, RGBf{1.0f, 1.0f, 1.0f});
        std::fill(b.Sky, b.Sky + kLightTableEntries, RGBf{0.0f, 0.0f, 0.0f});
        SumLights(b.Sun, b.Sky, b.Sums);
        return UnlitTables{b.Sun, b.Sky, b.Sums};
    }();
    return tables;
}

// Pairs entry i of the texture with entry i of the slopes, for `count` entries; both arrays must
// hold at least that many.
void PairDetail(const DetailTexel* texture, const DetailSlope* slopes, DetailPair* pairs, int32_t count) {
    for (int32_t i = 0; i < count; ++i) pairs[i] = DetailPair{texture[i], slopes[i]};
}

void SumLights(const RGBf* sun, const RGBf* sky, LightSum* sums) {
    for (int32_t i = 0; i < kLightTableEntries; ++i) {
        // The sums are kept in B, G, R order with a zero fourth lane, and each is added in double
        // from the float colours.
        sums[i] = LightSum{{static_cast<double>(sun[i].B) + sky[i].B, static_cast<double>(sun[i].G) + sky[i].G,
                            static_cast<double>(sun[i].R) + sky[i].R, 0.0}};
    }
}

//----------------------------------------------------------------------------------
// Public read access
//----------------------------------------------------------------------------------

const WorldState& state() { return TheWorld; }
MapCell* heightmap() { return HeightMap; }
const uint32_t* colormap() { return ColorMap; }
const uint32_t* groundcolors() { return Tables.GroundColors; }
const DetailTexel* detailtexture() { return DetailTexture; }
const DetailSlope* detailslopes() { return DetailSlopes; }
const RGBf* sunlighttable() { return SunLightTable; }
const RGBf* skylighttable() { return SkyLightTable; }

//----------------------------------------------------------------------------------
// Initialisation and the port
//----------------------------------------------------------------------------------

void startup() {
    // Fog time, its step and the seed are set only here; init() leaves them alone, so a later init
    // keeps whatever the setters last gave them.
    TheWorld.FogTime = 0.0f;
    TheWorld.FogTimeStep = 1.0f;
    TheWorld.Seed = 0;
    init();
}

void init() {
    Trace(TraceKind::Info, "qn.init called\n");
    // Drops the port, so renderport must be called again before there is an image to draw into.
    FreePort();
    Trace(TraceKind::Info, "memory freed\n");

    TheWorld.Camera.Far = 256.0f;
    TheWorld.ViewPoint.X = kMapSize / 2 * kOneCell;   // the middle of the map
    TheWorld.ViewPoint.Y = kMapSize / 2 * kOneCell;
    TheWorld.ViewPoint.Z = 0;
    TheWorld.ViewPoint.Heading = static_cast<float>(-std::numbers::pi / 4.0);
    TheWorld.InterlaceStep = 1;
    TheWorld.HorizonOffset = 0;
    for (int i = 0; i < 3; ++i) {
        // 51200 is on the 255 * 256 scale that setfogcolor writes, whose top is 65280 (0xFF00).
        // The float holds the same colour as a fraction, about 0.784.
        TheWorld.FogColor[i] = 51200;
        TheWorld.FogColorF[i] = static_cast<float>(51200.0 / 65280.0);
    }
    TheWorld.SunLightColor = RGBf{0.9f, 0.85f, 0.8f};
    TheWorld.AboveLightColor = RGBf{0.1f, 0.12f, 0.14f};
    TheWorld.ReverseLightColor = RGBf{0.14f, 0.12f, 0.1f};
    TheWorld.SunAngle = static_cast<float>(std::numbers::pi / 2.0);
    TheWorld.SunElevation = 0.252f;
    TheWorld.RandomState = 0;
    TheWorld.TexShift = 10;
    TheWorld.CloudDensity = kCloudDensityOne;
    TheWorld.GroundColorMode = kGroundFromColorMap;
    Trace(TraceKind::Info, "fillbyte\n");

    ClearImageView();
    // Clearing the marks puts every stage back to not done, so each one runs again.
    TheWorld.Marks = StageMarks{};
    // Points at the Height field of cell 0, with strides of a whole MapCell, so a reader of the
    // view skips the cells' other fields.
    TheWorld.HeightMapView = ArrayView{static_cast<int32_t>(sizeof(MapCell)),
                                    static_cast<int32_t>(sizeof(MapCell)) * kMapSize, kMapSize, kMapSize,
                                    &HeightMap[0].Height, kElementInt16};
    Trace(TraceKind::Info, "qn.init done\n");
}

void uninit() {
    Trace(TraceKind::Info, "qn.uninit called\n");
    // Pixels exist only after a successful renderport, so this checks whether there is a port to
    // free.
    if (!TheWorld.ImagePixels.empty()) FreePort();
}

void renderport(int32_t projection, int32_t width, int32_t height) {
    // This runs before the size check. Example: width 100 with step 150 gives 99, width 1 gives 1,
    // and width 0 also gives 1.
    if (TheWorld.InterlaceStep >= width) TheWorld.InterlaceStep = width > 1 ? width - 1 : 1;
    Trace(TraceKind::Info, "qn.renderport w=" + std::to_string(width) + " h=" + std::to_string(height) + " called\n");
    // A non-positive size, like a projection other than 0 or 1 below, returns without touching the
    // current port.
    if (width < 1 || height < 1) return;
    if (projection == 0) {
        AllocatePort(width, height);
    } else if (projection == 1) {
        // No panorama renderer exists: give the caller a standard port of the size asked for.
        Trace(TraceKind::Notice, "qn.renderport: bicone panorama not available, using standard perspective\n");
        AllocatePort(width, height);
    }
}

void setcolumncallback(ColumnCallback callback, void* user) {
    TheWorld.ColumnDone = callback;
    TheWorld.ColumnDoneUser = user;
}

//----------------------------------------------------------------------------------
// Setters
//----------------------------------------------------------------------------------

void setcamera(float x, float y, float z, float heading) {
    TheWorld.Camera.X = x;
    TheWorld.Camera.Y = y;
    TheWorld.Camera.Z = z;
    TheWorld.Camera.Heading = heading;
    // The float camera is kept as given, and a fixed-point copy goes through a 32-bit float to the
    // view point.
    TheWorld.ViewPoint.X = ToFixed(x);
    TheWorld.ViewPoint.Y = ToFixed(y);
    TheWorld.ViewPoint.Z = ToFixed(z);
    TheWorld.ViewPoint.Heading = heading;
}

void setfar(int32_t far) { TheWorld.Camera.Far = static_cast<float>(far); }

void setfogcolor(float red, float green, float blue) {
    const float in[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        float v = in[i];
        // v != v catches NaN, which is treated as 1. Example: 0.5 becomes round(0.5 * 65280) =
        // 32640.
        if (v > 1.0f || v != v) v = 1.0f;
        if (v < 0.0f) v = 0.0f;
        TheWorld.FogColorF[i] = v;
        const int32_t c = RoundToInt32(static_cast<double>(v) * 255.0 * 256.0);
        TheWorld.FogColor[i] = c > 0xFF00 ? 0xFF00 : c;
    }
}

void setfogtime(float t) { TheWorld.FogTime = t; }
void setfogtimestep(float dt) { TheWorld.FogTimeStep = dt; }

void setfov(float angle, int32_t mode) {
    // Single precision throughout: the half angle in float, its tangent correctly
    // rounded to float (taken in double, rounded once), then 1 / (2 t) in float.
    const float half = angle * 0.5f;
    // Example: angle pi / 2 gives a half angle of pi / 4, t close to 1 and FovScale close to 0.5.
    const float t = static_cast<float>(std::tan(static_cast<double>(half)));
    TheWorld.FovScale = 1.0f / (2.0f * t);
    TheWorld.FovMode = mode;
    TheWorld.Marks.FovSet = true;
}

void setinterlacing(int32_t step) {
    // A step of zero or below is ignored and leaves the old one in place.
    if (step > 0) TheWorld.InterlaceStep = step;
}

void sethorizonoffset(int32_t rows) {
    TheWorld.HorizonOffset = std::clamp(rows, -kMaxHorizonOffset, kMaxHorizonOffset);
}

int32_t horizonoffset() { return TheWorld.HorizonOffset; }

void setsunlightcolor(float red, float green, float blue) {
    TheWorld.SunLightColor = RGBf{red, green, blue};
    // Each light colour feeds the light tables, so changing one marks them to be built again.
    TheWorld.Marks.LightTablesDone = false;
}

void setabovelightcolor(float red, float green, float blue) {
    TheWorld.AboveLightColor = RGBf{red, green, blue};
    TheWorld.Marks.LightTablesDone = false;
}

void setreverselightcolor(float red, float green, float blue) {
    TheWorld.ReverseLightColor = RGBf{red, green, blue};
    TheWorld.Marks.LightTablesDone = false;
}

void setsunpos(float angle, float elevation) {
    TheWorld.SunAngle = angle;
    TheWorld.SunElevation = elevation;
    // Moving the sun changes the shadows as well as the light tables, so both marks are cleared.
    TheWorld.Marks.ShadowsDone = false;
    TheWorld.Marks.LightTablesDone = false;
}

void setseed(int32_t seed) {
    Trace(TraceKind::Info, "qn.setseed " + std::to_string(seed) + " called\n");
    // Only stored here: no stage mark is reset, so the new seed takes effect through whatever next
    // reads Seed.
    TheWorld.Seed = seed;
}

void setclouds(float density) {
    // NaN becomes 1 before clamping. Example: a density of 0.5 is stored as half of
    // kCloudDensityOne, rounded.
    if (density != density) density = 1.0f;
    density = std::clamp(density, 0.0f, kMaxCloudDensity);
    TheWorld.CloudDensity = RoundToInt32(static_cast<double>(density) * kCloudDensityOne);
}

// Clamped to the range 0..14: -3 becomes 0 and 20 becomes 14.
void settexparam(int32_t n) { TheWorld.TexShift = static_cast<uint8_t>(n < 0 ? 0 : n > 14 ? 14 : n); }

void setcolormap(const uint32_t* table) {
    if (table == nullptr) return;
    // Copies the whole size of ColorMap, so the caller's table must hold at least that many
    // entries; a null table is ignored.
    std::memcpy(ColorMap, table, sizeof(ColorMap));
    TheWorld.Marks.ColorMapPresent = true;
    TheWorld.GroundColorMode = kGroundFromColorMap;
}

void setgroundcolors(const uint32_t* colors, bool lit) {
    if (colors == nullptr) return;
    std::memcpy(Tables.GroundColors, colors, sizeof(Tables.GroundColors));
    TheWorld.GroundColorMode = lit ? kGroundColorsLit : kGroundColorsUnlit;
}

// Only the marks are reset; the tables keep their contents until the stages run again.
void invalidateall() { TheWorld.Marks = StageMarks{}; }

//----------------------------------------------------------------------------------
// Queries
//----------------------------------------------------------------------------------

float groundheight(float x, float y) {
    // Bilinear interpolation between the four cells around (x, y), with the +1 neighbours wrapped
    // by WrapAdd. It first interpolates along y in columns X and X1, then along x by fx /
    // kOneCell. Example: at fx halfway the result is the mean of a and b.
    const CellFixed X = ToFixed(x);
    const CellFixed Y = ToFixed(y);
    const CellFixed X1 = WrapAdd(X, kOneCell);
    const CellFixed Y1 = WrapAdd(Y, kOneCell);
    const int32_t h00 = HeightMap[CellIndex(X, Y)].Height;
    const int32_t h01 = HeightMap[CellIndex(X, Y1)].Height;
    const int32_t h10 = HeightMap[CellIndex(X1, Y)].Height;
    const int32_t h11 = HeightMap[CellIndex(X1, Y1)].Height;
    const CellFraction fx = FractionOf(X);
    const CellFraction fy = FractionOf(Y);
    const double a = static_cast<double>(h00 * kFracUnit + (h01 - h00) * fy) / kHeightUnitSteps;   // height units
    const double b = static_cast<double>(h10 * kFracUnit + (h11 - h10) * fy) / kHeightUnitSteps;
    return static_cast<float>(a + (b - a) * fx / double{kOneCell});
}

uint32_t randomint(uint32_t n) {
    // This is the same generator as Lcg: state times kMul1 plus 1. The top 32 bits of state * n
    // give a value in [0, n), so n = 0 returns 0. Example: state 2^31 with n = 10 returns 5.
    TheWorld.RandomState = TheWorld.RandomState * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(TheWorld.RandomState) * n) >> 32);
}

} // namespace qn
