// Content types of the files the local origin serves.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/assets.h"

namespace shell {

// The type of `bytes` when they begin with a known binary signature, else the
// type of `requested_path`'s extension, else that of `served_key` (a path
// without extension that fell back to the entry page is HTML), else
// "application/octet-stream". Any thread.
std::string content_type_of(std::span<const std::uint8_t> bytes, std::string_view requested_path,
                            std::string_view served_key);

// The type of a file name's extension (case-insensitive); empty when unknown.
std::string_view content_type_of_extension(std::string_view path);

}  // namespace shell
