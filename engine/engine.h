// Quarlen voxel engine: the shared types and every operation the interpreter
// and the viewers may call. The one world state lives in the engine; callers
// change it only through the operations below and read it through state().
//
// Names: the operations below, the worker-count settings the programs call
// (workers.h) and the four renderer steps the documentation names (fillspan,
// fillsky, countclouds, adddensity) are single lower-case words. Every other
// function, whether shared between the engine's files or local to one, is
// PascalCase, like the rest of the project (CellIndex, QueueSpan, WorldTables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fixed.h"

namespace qn {

//----------------------------------------------------------------------------------
// Types
//----------------------------------------------------------------------------------

constexpr int32_t kMapSize = 1 << kMapBits;             // 1024 cells along each axis; the map wraps
constexpr int32_t kMapCells = kMapSize * kMapSize;      // 2^20 cells
constexpr int32_t kColorMapRows = 1024;
constexpr int32_t kColorMapColumns = 256;
constexpr int32_t kColorMapEntries = kColorMapRows * kColorMapColumns;
constexpr int32_t kLightTableEntries = 65536;           // one entry per (x slope, y slope) byte pair

enum ElementKind : int32_t {
    kElementUInt8 = 1,
    kElementInt8 = 2,
    kElementUInt16 = 3,
    kElementInt16 = 4,
    kElementUInt32 = 5,                                  // the ImageBuffer's pixels
};

// A strided two-dimensional array: element (x, y) lies at Data + x*XStep + y*YStep bytes.
struct ArrayView {
    int32_t XStep;
    int32_t YStep;
    int32_t Width;
    int32_t Height;
    void* Data;
    int32_t ElementKind;
};

struct MapCell {
    int16_t Height;          // kHeightSteps per height unit
    int16_t ShadowHeight;    // sun's shadow line over the cell, never below Height
    int16_t ColorValue;      // 0..16320, chooses the band of colour-map rows
    int16_t CloudLayer[4];   // the four cloud layer fields
    uint8_t ShadeMark;       // set to 255 by the shadow pass; nothing reads it
    uint8_t Bumpness;        // 0..255, local roughness
};
static_assert(sizeof(MapCell) == 16, "MapCell is a 16-byte record");
static_assert(offsetof(MapCell, Height) == 0);
static_assert(offsetof(MapCell, ShadowHeight) == 2);
static_assert(offsetof(MapCell, ColorValue) == 4);
static_assert(offsetof(MapCell, CloudLayer) == 6);
static_assert(offsetof(MapCell, ShadeMark) == 14);
static_assert(offsetof(MapCell, Bumpness) == 15);

struct DetailTexel {         // one DetailTexture entry
    int16_t Base;
    int16_t Amplitude;
};
static_assert(sizeof(DetailTexel) == 4);

struct DetailSlope {         // one DetailSlopes entry: x slope in the low byte, y slope in the high byte
    int8_t BaseX, BaseY;
    int8_t AmpX, AmpY;
};
static_assert(sizeof(DetailSlope) == 4);

struct RGBf {                // a light or sky factor, channel by channel
    float R, G, B;
};

// Called after column `first` (up to, not including, `end`) of the ImageBuffer is final.
using ColumnCallback = void (*)(int32_t first, int32_t end, void* user);

struct RenderPort {
    int32_t Width;
    int32_t Height;
    int32_t Projection;                   // 0 standard perspective
    std::vector<RGBf> SkyTable;           // one entry per row, row 0 at the bottom
    std::vector<int32_t> LightBuffer;     // fog-density deltas of the column being drawn
};

struct StageMarks {
    bool LandscapePresent;
    bool ShadowsDone;
    bool BumpnessDone;
    bool CloudsDone;
    bool LightTablesDone;
    bool TexturesDone;
    bool ColorMapPresent;
    bool FovSet;
};

struct WorldState {
    struct {
        float X, Y, Z;       // cells, cells, height units
        float Far;           // cells
        float Heading;       // radians
    } Camera;
    struct {
        CellFixed X, Y;
        HeightFixed Z;
        float Heading;
    } ViewPoint;

    int32_t FovMode;         // 0 vertical, 1 horizontal, 2 diagonal
    float FovScale;
    int32_t FocalLength;     // pixels, worked out per frame
    int32_t InterlaceStep;   // at least 1
    int32_t InterlacePhase;
    int32_t HorizonOffset;   // rows the horizon lies below the middle row (looking up), ±kMaxHorizonOffset

    int32_t FogColor[3];     // 0..0xFF00 per channel
    uint32_t FogColorPacked; // 0x00RRGGBB, packed per frame
    float FogColorF[3];
    float FogTime;
    float FogTimeStep;
    CellFixed CloudOffset[2];  // per frame
    int32_t CloudDensity;      // slab thickness in kCloudDensityOne parts: 1 whole, 0 no cloud layers
    int32_t GroundColorMode;   // GroundColorSource: the colour table, or a colour per cell lit or unlit

    RGBf SunLightColor;
    RGBf AboveLightColor;
    RGBf ReverseLightColor;
    float SunAngle;
    float SunElevation;      // radians

    int32_t Seed;
    uint32_t RandomState;
    uint8_t TexShift;        // 0..14

    StageMarks Marks;

    ColumnCallback ColumnDone;
    void* ColumnDoneUser;

    RenderPort Port;
    std::vector<uint32_t> ImagePixels;  // column by column, row 0 at the bottom
    ArrayView ImageBuffer;              // view of ImagePixels, all zero without a port
    ArrayView HeightMapView;            // view of the HeightMap's cell heights
};

// Largest horizon offset either way, in rows: far more than any screen's
// picture needs (its horizon leaves it at half its height, and beyond that
// it is all sky or all ground), and small enough to keep the projection's
// arithmetic well inside its range.
constexpr int32_t kMaxHorizonOffset = 32767;

constexpr CellFixed kCloudDriftX = -341;  // per time unit
constexpr int32_t kCloudDensityOne = 256;  // CloudDensity of the synthesised slabs as they are
constexpr float kMaxCloudDensity = 8.0f;   // thicker slabs than this only fill the sky
constexpr CellFixed kCloudDriftY = 1024;

// Where the ground's colour comes from.
enum GroundColorSource : int32_t {
    kGroundFromColorMap = 0,     // the colour table, by height, slope and detail
    kGroundColorsLit = 1,        // a colour per cell, lit by the sun, sky and reverse lights and shadowed
    kGroundColorsUnlit = 2,      // a colour per cell as it is (only fog over it)
};

// Where a heightfield import writes: cells (x0 + i*dx, y0 + j*dy) for i < nx, j < ny.
struct ImportTarget {
    int32_t X0, Y0;
    int32_t DX, DY;
    int32_t NX, NY;
};

//----------------------------------------------------------------------------------
// World state and initialisation
//----------------------------------------------------------------------------------

void startup();                                          // program start: FogTime 0, FogTimeStep 1, Seed 0, then init
void init();                                             // resets the defaults, frees the port, clears every stage mark
void uninit();                                           // frees the port buffers
void renderport(int32_t projection, int32_t width, int32_t height); // new port and ImageBuffer (projection 0)
void setcolumncallback(ColumnCallback callback, void* user);         // stores ColumnDone and its user data
void setcamera(float x, float y, float z, float heading);            // Camera and ViewPoint; nothing checked
void setfar(int32_t far);                                // Camera Far
void setfogcolor(float red, float green, float blue);    // clamped to 0..1
void setfogtime(float t);                                // FogTime
void setfogtimestep(float dt);                           // FogTimeStep
void setfov(float angle, int32_t mode);                  // FovScale from the angle; mode 0 vertical, 1 horizontal, 2 diagonal
void setinterlacing(int32_t step);                       // ignored unless step > 0
void    sethorizonoffset(int32_t rows);  // rows the horizon moves DOWN from the middle row: positive = looking up;
                                         // clamped to -kMaxHorizonOffset..kMaxHorizonOffset
int32_t horizonoffset();                 // current value, 0 at start-up and after init
void setsunlightcolor(float red, float green, float blue);
void setabovelightcolor(float red, float green, float blue);
void setreverselightcolor(float red, float green, float blue);
void setsunpos(float angle, float elevation);            // stales shadows and light tables
void setseed(int32_t seed);                              // used from the next landscape synthesis on
void setclouds(float density);                           // CloudDensity: clamped to 0..kMaxCloudDensity, NaN 1,
                                                         // in 1/256 steps (halves to even)
void settexparam(int32_t n);                             // TexShift, clamped to 0..14
void setcolormap(const uint32_t* table);                 // copies kColorMapEntries entries; the ground uses the table
void setgroundcolors(const uint32_t* colors, bool lit);  // copies kMapCells 0x00RRGGBB colours, one per cell (row by row)
void invalidateall();                                    // every stage mark false
float groundheight(float x, float y);                    // bilinear ground height in height units, wrapping
uint32_t randomint(uint32_t n);                          // 0..n-1 from the engine's generator

const WorldState& state();                               // read-only view of the world state
MapCell* heightmap();                                    // the kMapCells cells, row by row
const uint32_t* colormap();                              // kColorMapEntries entries of 0x00RRGGBB
const uint32_t* groundcolors();                          // kMapCells entries of 0x00RRGGBB (used unless the mode is the table)
const DetailTexel* detailtexture();                      // kMapCells entries
const DetailSlope* detailslopes();                       // kMapCells entries
const RGBf* sunlighttable();                             // kLightTableEntries entries
const RGBf* skylighttable();                             // kLightTableEntries entries

//----------------------------------------------------------------------------------
// Landscape synthesis
//----------------------------------------------------------------------------------

void synthesize();                                       // rebuilds every stale derived table
void normalizecolorfield();                              // ColorValue := Height - ColorValue, spread over 0..16320

//----------------------------------------------------------------------------------
// Heightfield import
//----------------------------------------------------------------------------------

void importheightfield(const ImportTarget& target, const ArrayView& source, float bias, float scale);
bool targetinsidemap(const ImportTarget& target);        // every target cell inside the map (checked in 64 bits)
double samplemean(const ArrayView& source);              // mean of every sample of the source
int64_t wrappedsamples(const ArrayView& source, float bias, float scale); // samples whose height leaves the 16-bit range

//----------------------------------------------------------------------------------
// Frame renderer
//----------------------------------------------------------------------------------

void renderframe();                                      // draws one frame into the ImageBuffer
void groundfromabove(uint32_t* colors);                  // kMapCells 0x00RRGGBB: each cell's ground as a frame shades
                                                         // it, seen from straight above, without fog (synthesize first)
void skipframe();                                        // changes the WorldState as renderframe does, draws nothing

//----------------------------------------------------------------------------------
// Camera motion
//----------------------------------------------------------------------------------

void startmotion();                                      // program start: FollowGround false, MoveSpeed 1, TexKeyLevel 10
void keypress(uint8_t character, int32_t code);          // a character, or 0 and a PC key code (engine/key_codes.h)
void pointermove(float fx, float fy, int32_t buttons);   // a drag in window units, -1..+1 from the centre
void pointermovecounts(int32_t dx, int32_t dy, int32_t buttons); // a drag in raw pointer counts
void applymotion();                                      // ground rule, then setcamera
// The viewers' flight speed: a factor on the distances that keypress and the
// pointer fly, slide and climb (turns keep theirs); 1 at program start, which
// leaves every figure as it is. Not positive: 1.
void setflightspeed(float factor);
float flightspeed();

} // namespace qn
