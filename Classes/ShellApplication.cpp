/*
 * Holds the process-wide application pointer without owning it, so it must be reset before the
 * object is destroyed.
 */
#include "ShellApplication.h"

namespace {
ShellApplication* s_current = nullptr; // main thread
} // namespace

ShellApplication::~ShellApplication() = default;

ShellApplication* ShellApplication::current()
{
    return s_current;
}

void ShellApplication::setCurrent(ShellApplication* application)
{
    s_current = application;
}
