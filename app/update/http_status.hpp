#pragma once

#include <cstdint>
#include <string>

namespace brondal::app::update {

// "404 Not Found": the status and its standard reason phrase, or the number alone for a status without one.
std::string status_with_reason(std::uint16_t status);

}  // namespace brondal::app::update
