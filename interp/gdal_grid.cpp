// GDAL's C interface behind the elevation-model reader: one in-memory file per
// read, errors collected quietly and returned as the reason.
#include "interp/gdal_grid.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>

namespace qn {

namespace {

// call_once sets the options and registers the drivers exactly once, even when several reads begin
// together, and before any file is opened.
void RegisterOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Reading must write nothing beside the file (no .aux.xml) and ask nothing of the network.
        CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
        CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
        CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", "none");
        GDALAllRegister();
    });
}

// Keeps the part after the last '/' or '\', so "maps/alps.tif" gives "alps.tif". An empty result
// becomes "heights".
std::string BaseName(std::string_view name) {
    const size_t slash = name.find_last_of("/\\");
    std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
    if (base.empty()) base = "heights";
    return base;
}

// A null or empty GDAL message gives the fallback text instead.
std::string LastGdalError(const char* fallback) {
    const char* message = CPLGetLastErrorMsg();
    return message != nullptr && *message != '\0' ? message : fallback;
}

// The in-memory file lives as long as this object; the dataset is closed first.
class MemoryDataset {
public:
    MemoryDataset(std::span<const uint8_t> file, std::string_view name) {
        // The atomic serial gives each object its own folder, such as
        // "/vsimem/quarlen-3/alps.tif", so reads that overlap never share a path. FALSE leaves the
        // buffer owned by the caller, so the bytes must outlive this object. The handle is closed
        // at once, but the in-memory file stays until VSIUnlink.
        static std::atomic<uint64_t> serial{0};
        path_ = "/vsimem/quarlen-" + std::to_string(serial++) + "/" + BaseName(name);
        VSILFILE* handle = VSIFileFromMemBuffer(path_.c_str(), const_cast<GByte*>(file.data()),
                                                static_cast<vsi_l_offset>(file.size()), FALSE);
        if (handle != nullptr) VSIFCloseL(handle);
        // An empty list of sibling files is passed to GDALOpenEx, so the open looks for no files
        // beside this one.
        const char* const noSidecars[] = {nullptr};
        dataset_ = GDALOpenEx(path_.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, noSidecars);
    }
    // The dataset is closed before its in-memory file is unlinked.
    ~MemoryDataset() {
        if (dataset_ != nullptr) GDALClose(dataset_);
        VSIUnlink(path_.c_str());
    }
    MemoryDataset(const MemoryDataset&) = delete;
    MemoryDataset& operator=(const MemoryDataset&) = delete;
    GDALDatasetH Get() const { return dataset_; }

private:
    std::string path_;
    GDALDatasetH dataset_ = nullptr;
};

} // namespace

bool ReadGdalGrid(std::span<const uint8_t> file, std::string_view name, HeightGrid& grid, std::string& problem) {
    RegisterOnce();
    // The quiet handler collects GDAL's errors instead of printing them. The reset makes
    // LastGdalError report only this read. Every exit of the lambda reaches the pop below.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    const bool ok = [&] {
        MemoryDataset dataset(file, name);
        if (dataset.Get() == nullptr) {
            problem = "not a height map this program reads (8- or 16-bit grey PNG or PGM, .raw/.r16 samples, "
                      "or an elevation model GDAL reads)";
            return false;
        }
        GDALDriverH driver = GDALGetDatasetDriver(dataset.Get());
        const std::string driverName = driver != nullptr ? GDALGetDriverShortName(driver) : "?";
        if (GDALGetRasterCount(dataset.Get()) < 1) {
            problem = "a " + driverName + " file without a raster band";
            return false;
        }
        // The sides are held in 64 bits, so width * height cannot overflow in the size check or in
        // the resize.
        const int64_t width = GDALGetRasterXSize(dataset.Get()), height = GDALGetRasterYSize(dataset.Get());
        if (width < 1 || height < 1) {
            problem = "an empty raster";
            return false;
        }
        if (width > kMaxHeightSide || height > kMaxHeightSide || width * height > kMaxHeightCells) {
            problem = "too large: " + std::to_string(width) + " x " + std::to_string(height) + " cells (at most " +
                      std::to_string(kMaxHeightCells) + " cells, " + std::to_string(kMaxHeightSide) + " a side)";
            return false;
        }
        GDALRasterBandH band = GDALGetRasterBand(dataset.Get(), 1);
        const GDALDataType type = GDALGetRasterDataType(band);
        if (GDALDataTypeIsComplex(type)) {
            problem = "band 1 holds complex numbers, not heights";
            return false;
        }
        grid.Width = static_cast<int32_t>(width);
        grid.Height = static_cast<int32_t>(height);
        try {
            grid.Values.resize(static_cast<size_t>(width * height));
        } catch (const std::bad_alloc&) {
            problem = "not enough memory for " + std::to_string(width) + " x " + std::to_string(height) + " cells";
            return false;
        }
        // Band 1 is read whole and converted to 32-bit floats into Values.
        if (GDALRasterIO(band, GF_Read, 0, 0, grid.Width, grid.Height, grid.Values.data(), grid.Width, grid.Height,
                         GDT_Float32, 0, 0) != CE_None) {
            problem = "band 1 cannot be read: " + LastGdalError("read error");
            return false;
        }
        int hasNoData = 0;
        const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
        if (hasNoData) {
            // The no-data value is compared after conversion to float, as the cells are. Any cell
            // that is still infinite or NaN afterwards also becomes a quiet NaN.
            const float noDataF = static_cast<float>(noData);
            for (float& v : grid.Values)
                if (v == noDataF) v = std::numeric_limits<float>::quiet_NaN();
        }
        for (float& v : grid.Values)
            if (!std::isfinite(v)) v = std::numeric_limits<float>::quiet_NaN();
        const std::string longName = driver != nullptr ? GDALGetDriverLongName(driver) : driverName;
        grid.Kind = longName + ", " + GDALGetDataTypeName(type) + " (GDAL)";
        grid.Picture = false;
        return true;
    }();
    CPLPopErrorHandler();
    return ok;
}

} // namespace qn
