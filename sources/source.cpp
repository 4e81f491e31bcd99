/*
 * Wraps a source's compare and build so that a std::bad_alloc thrown inside becomes the
 * SOURCE_TOO_LARGE error of that call instead of escaping.
 */
#include "sources/source.hpp"

#include <new>

#include "common/memory_reserve.hpp"

namespace brondal::sources {

Expected<std::vector<CharacterStatus>, std::string> compare_within_memory(
    const Source& source, const savedvars::SavedVariables& file, const nlohmann::json& sync_state) {
    // This is called before every attempt, so a call made after an earlier failure starts with the
    // reserve held again.
    hold_memory_reserve();
    try {
        return source.compare(file, sync_state);
    } catch (const std::bad_alloc&) {
        return Unexpected(std::string(SOURCE_TOO_LARGE));
    }
}

Expected<UploadBatch, std::string> build_uploads_within_memory(
    const Source& source, std::span<const savedvars::SavedVariables* const> files,
    const nlohmann::json& sync_state, const UploadContext& context) {
    hold_memory_reserve();
    try {
        return source.build_uploads(files, sync_state, context);
    } catch (const std::bad_alloc&) {
        return Unexpected(std::string(SOURCE_TOO_LARGE));
    }
}

}  // namespace brondal::sources
