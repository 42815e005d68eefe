/*
 * Saves the default store's path and the environment variable, then redirects both to a new
 * folder; the destructor undoes this, so nested instances must end in reverse order.
 */
#include "platform/registry/temp_registry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/registry/registry_store.h"

TempRegistry::TempRegistry()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "spx-registry-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary registry folder");
    folder_ = pattern;
    file_ = folder_ + "/registry.dat";
    previousPath_ = RegistryStore::Default().FilePath();
    // Copied, since the next setenv may invalidate getenv's pointer; an unset variable stays
    // nullopt and is unset again later.
    if (const char* env = std::getenv("SPX_REGISTRY_FILE")) previousEnv_ = env;
    ::setenv("SPX_REGISTRY_FILE", file_.c_str(), 1);
    RegistryStore::Default().SetFilePath(file_);
}

TempRegistry::~TempRegistry()
{
    RegistryStore::Default().SetFilePath(previousPath_);
    if (previousEnv_)
        ::setenv("SPX_REGISTRY_FILE", previousEnv_->c_str(), 1);
    else
        ::unsetenv("SPX_REGISTRY_FILE");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}
