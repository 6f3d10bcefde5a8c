#pragma once
// The centred header of a page: a large symbol, the title and a description.
#include <QWidget>

#include <optional>

namespace quillsong {

class CompactHeroSection : public QWidget {
    Q_OBJECT
public:
    CompactHeroSection(const QString& icon, const QString& title, const QString& description,
                       std::optional<int> maxDescriptionWidth = std::nullopt, QWidget* parent = nullptr);
};

}  // namespace quillsong
