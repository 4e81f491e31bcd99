/*
 * Builds a file's message label from its source's title: the character with its realm's label when
 * both are set, otherwise the account.
 */
#include "core/upload/file_label.hpp"

#include "core/upload/realm_label.hpp"

namespace brondal::core {

std::string file_label(const sources::Source& source, const DetectedFile& file) {
    std::string title(source.title());
    if (file.character && file.realm)
        return title + ": " + *file.character + " (" + realm_label(*file.realm) + ")";
    return title + ": account " + file.account;
}

}  // namespace brondal::core
