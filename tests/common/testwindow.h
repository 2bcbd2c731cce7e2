#pragma once

#include "quenlor.h"
#include "scriptedprompts.h"

#include <QTableWidget>

#include <memory>

// A fresh main window whose questions are answered by `prompts`.
inline std::unique_ptr<Quenlor> makeTestWindow(ScriptedPrompts *&prompts)
{
    auto window = std::make_unique<Quenlor>();
    auto scripted = std::make_unique<ScriptedPrompts>();
    prompts = scripted.get();
    window->setPrompts(std::move(scripted));
    return window;
}

inline QTableWidget *looperTable(const Quenlor &window)
{
    return window.findChild<QTableWidget *>(QStringLiteral("LP_TBV_VariableValueTable"));
}
