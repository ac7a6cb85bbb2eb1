#include <korvan/InstalledData.hpp>

#include <dlfcn.h>

#include <filesystem>

namespace korvan {

namespace {

// Internal linkage: its address lies in this library whatever else the program links.
const char marker = 0;

} // namespace

chip_tools::errcode::errcode_t installed_data_folder(std::string& folder)
{
    Dl_info info{};
    if (dladdr(&marker, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0')
        return chip_tools::errcode::failed_open_file;
    // Resolved: the loader may have reached the library through a link to another folder, as
    // /lib is one to usr/lib on a merged-/usr system, and the data folder is the real prefix's.
    std::error_code error;
    const std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
    if (error)
        return chip_tools::errcode::failed_open_file;
    folder = (library.parent_path() / KORVAN_DATADIR_FROM_LIBDIR).lexically_normal().string();
    return chip_tools::errcode::success;
}

} // namespace korvan
