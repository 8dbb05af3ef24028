// The texts stored plain in the program, usable before the catalogue is
// loaded (or, for the memory message, when it cannot be).
#pragma once

constexpr const char TEXT_PRODUCT[] = "Tolvar Self-Extractor";
constexpr const char TEXT_HEADER_CORRUPT[] =
    "Tolvar Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
constexpr const char TEXT_UNSUPPORTED_FOLDER[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";
constexpr const char TEXT_NO_MEMORY_FOR_RESOURCES[] = "no memory for resources";
