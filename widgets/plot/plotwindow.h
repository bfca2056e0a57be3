#pragma once

#include "core/plot/plotsamples.h"
#include "core/receivedinput.h"
#include "widgets/messages.h"

#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QHBoxLayout;

namespace ostrel {

class FrameClock;
class PlotSaver;
class PlotView;

// The plot window: the numbers of each received line drawn as series, with the controls to
// pause, scale and export them. It collects from the moment it opens until it closes.
class PlotWindow : public QWidget
{
    Q_OBJECT
public:
    // Paced by `clock` when given, as the receive box is; otherwise by a clock of its own.
    explicit PlotWindow(FrameClock *clock = nullptr, QWidget *parent = nullptr);

    // One read's worth of input, timed as it arrives here.
    void addReceived(const ReceivedInput &input);
    // Decoded text that arrived `timeMs` after the window opened.
    void addText(QStringView text, double timeMs);
    // Hex display shows bytes, not lines: the window says so and plots nothing meanwhile.
    void setNeedsText(bool needsText);

    const PlotSamples &samples() const { return m_feed.samples(); }
    PlotView *view() const { return m_view; }
    double elapsedMs() const { return double(m_opened.nsecsElapsed()) / 1e6; }

    // Asks for the file to save to, given a suggested name and a file-type filter; empty when
    // the user declines. Without one, a file dialog asks.
    using SavePathChooser =
        std::function<QString(const QString &suggestedName, const QString &filter)>;
    void setSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }
    void setMessenger(Messenger *messenger) { m_messenger = messenger; }

    // Each asks for a file and writes it on a thread of its own; saveFinished says when it is
    // done. Nothing while a save runs.
    void saveCsv();
    void saveImage();
    bool isSaving() const;

signals:
    void saveFinished(bool ok);

private:
    void buildControls();
    QHBoxLayout *buildToolRow();
    void onFrame();
    void addLegendEntries();
    void updateStatus();
    void applyFixedRange();
    QString askSavePath(const QString &suggested, const QString &filter);
    void reportSaveFailure(const QString &path, const QString &reason);
    void onSaved(bool ok, const QString &path, const QString &reason);

    static constexpr int kStatusPeriodMs = 250;

    FrameClock *m_clock = nullptr;
    QTimer m_statusTimer;
    bool m_statusDue = false;
    PlotFeed m_feed;
    QElapsedTimer m_opened;
    bool m_needsText = false;
    bool m_arrived = false;
    PlotView *m_view = nullptr;
    QPushButton *m_pause = nullptr;
    QCheckBox *m_timeAxis = nullptr;
    QSpinBox *m_window = nullptr;
    QCheckBox *m_autoScale = nullptr;
    QLineEdit *m_yMin = nullptr;
    QLineEdit *m_yMax = nullptr;
    QHBoxLayout *m_legend = nullptr;
    QList<QToolButton *> m_legendEntries;
    QLabel *m_status = nullptr;
    QPushButton *m_saveCsv = nullptr;
    QPushButton *m_saveImage = nullptr;
    PlotSaver *m_saver = nullptr;
    SavePathChooser m_chooseSavePath;
    Messenger *m_messenger = nullptr;
};

} // namespace ostrel
