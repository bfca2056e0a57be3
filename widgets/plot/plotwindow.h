#pragma once

#include "core/plot/plotsamples.h"
#include "core/receivedinput.h"
#include "widgets/messages.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QGridLayout;
class QLayout;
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

    // The picture 保存为图片… writes: the view as it is, with a legend of the series it shows.
    QImage picture() const;

    // Where a window that would like `preferred` and needs `least` opens on a screen whose
    // free area is `available`: wholly inside it, centred, and at most kMostScreenPercent of it
    // where its least allows.
    static QRect placement(const QRect &available, const QSize &preferred, const QSize &least);
    // Opens wholly inside `available`, the free area of the main window's screen.
    void placeWithin(const QRect &available);

    static constexpr int kMostScreenPercent = 80;
    static constexpr int kRangeFieldChars = 8;
    inline static const QString kPauseCaption = QStringLiteral("暂停");
    inline static const QString kResumeCaption = QStringLiteral("继续");

signals:
    void saveFinished(bool ok);

private:
    void buildControls();
    QLayout *buildToolRows();
    QHBoxLayout *buildScaleRow();
    void addRead(QStringView text, double fromMs, double toMs);
    void onFrame();
    void addLegendEntries();
    void updateStatus();
    void applyFixedRange();
    QString askSavePath(const QString &suggested, const QString &filter);
    void reportSaveFailure(const QString &path, const QString &reason);
    void onSaved(bool ok, const QString &path, const QString &reason);

    static constexpr int kStatusPeriodMs = 250;
    // The longest time back over which the lines of one read are spread.
    static constexpr double kMostSpreadMs = 100;
    static constexpr int kPreferredWidth = 900;
    static constexpr int kPreferredHeight = 520;
    static constexpr int kLegendColumns = 4;
    static constexpr int kLegendNameChars = 16;

    FrameClock *m_clock = nullptr;
    QTimer m_statusTimer;
    bool m_statusDue = false;
    PlotFeed m_feed;
    QElapsedTimer m_opened;
    bool m_needsText = false;
    bool m_arrived = false;
    double m_lastReadMs = 0;
    PlotView *m_view = nullptr;
    QPushButton *m_pause = nullptr;
    QCheckBox *m_timeAxis = nullptr;
    QSpinBox *m_window = nullptr;
    QCheckBox *m_autoScale = nullptr;
    QLineEdit *m_yMin = nullptr;
    QLineEdit *m_yMax = nullptr;
    QGridLayout *m_legend = nullptr;
    QList<QToolButton *> m_legendEntries;
    QLabel *m_status = nullptr;
    QPushButton *m_saveCsv = nullptr;
    QPushButton *m_saveImage = nullptr;
    PlotSaver *m_saver = nullptr;
    SavePathChooser m_chooseSavePath;
    Messenger *m_messenger = nullptr;
};

} // namespace ostrel
