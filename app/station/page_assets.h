#pragma once
// The page's files, built into the program from app/page/ (no file is
// fetched from elsewhere, nor read at run time).
namespace tavrix {

extern const char* const pageHtml;
extern const char* const pageStyle;
extern const char* const pageScript;

}  // namespace tavrix
