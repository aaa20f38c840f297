/*
 * Holds three separate counters of state behind static getters and setters; each starts at zero,
 * and each access is one atomic load or store, so the three values are not read or changed as a
 * set.
 */
#include "NavigationItemView.h"

#include <atomic>

namespace {
std::atomic<quint64> s_currentFunction{0};
std::atomic<quint64> s_currentNavigationType{0};
std::atomic<quint64> s_actionNameType{0};
} // namespace

quint64 NavigationItemView::currentFunction() { return s_currentFunction; }
void NavigationItemView::setCurrentFunction(quint64 value) { s_currentFunction = value; }
quint64 NavigationItemView::currentNavigationType() { return s_currentNavigationType; }
void NavigationItemView::setCurrentNavigationType(quint64 value) { s_currentNavigationType = value; }
quint64 NavigationItemView::actionNameType() { return s_actionNameType; }
void NavigationItemView::setActionNameType(quint64 value) { s_actionNameType = value; }
