#include "ui/label/EPDView.h"

#include "ui/label/core/EPDViewModel.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

namespace {

// The label's 240 x 146 face, drawn twice its size in the e-paper's lightest grey.
class LabelFrame : public QWidget {
public:
    explicit LabelFrame(QWidget* parent) : QWidget(parent) { setFixedSize(480, 292); }
    QString text;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
        p.setBrush(QColor(0xEE, 0xEE, 0xEE));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setPen(QColor(0x22, 0x22, 0x22));
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.6);
        f.setBold(true);
        p.setFont(f);
        p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, text);
    }
};

}  // namespace

EPDView::EPDView(std::shared_ptr<EPDViewModel> viewModel, DeviceAction didTapInfoButton, DeviceAction didTapEjectButton,
                 QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      didTapInfoButton_(std::move(didTapInfoButton)),
      didTapEjectButton_(std::move(didTapEjectButton)),
      list_(new QListWidget(this)),
      title_(new QLabel(this)),
      info_(new QPushButton(tr("Info"), this)),
      eject_(new QPushButton(tr("Eject"), this)),
      frame_(new LabelFrame(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(gridSpacing, gridSpacing, gridSpacing, gridSpacing);
    layout->setSpacing(gridSpacing);
    list_->setFixedWidth(200);
    layout->addWidget(list_);

    auto* right = new QVBoxLayout;
    right->setSpacing(gridSpacing);
    auto* header = new QHBoxLayout;
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title_->setFont(font);
    header->addWidget(title_, 1);
    header->addWidget(info_);
    header->addWidget(eject_);
    right->addLayout(header);
    right->addWidget(frame_, 0, Qt::AlignHCenter);
    right->addStretch(1);
    layout->addLayout(right, 1);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        const auto devices = viewModel_->displayOrder();
        if (updating_ || row < 0 || static_cast<size_t>(row) >= devices.size())
            return;
        viewModel_->selectDevice(devices[static_cast<size_t>(row)].deviceGUID);
    });
    connect(info_, &QPushButton::clicked, this, [this] {
        if (didTapInfoButton_)
            didTapInfoButton_(viewModel_->selectedDevice());
    });
    connect(eject_, &QPushButton::clicked, this, [this] {
        if (didTapEjectButton_)
            didTapEjectButton_(viewModel_->selectedDevice());
    });
    // Subscribing calls the handler at once with the current value; the list is built then.
    observers_.push_back(viewModel_->displayOrderPublisher().sink([this](const auto&) { reload(); }));
    observers_.push_back(viewModel_->selectedDevicePublisher().sink([this](const auto&) { reload(); }));
}

EPDView::~EPDView() = default;

void EPDView::reload()
{
    updating_ = true;
    list_->clear();
    int current = -1;
    const auto devices = viewModel_->displayOrder();
    const auto selected = viewModel_->selectedDevice();
    for (size_t i = 0; i < devices.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(devices[i].deviceName), list_);
        const std::string_view model = name(devices[i].deviceType);
        item->setToolTip(QString::fromUtf8(model.data(), qsizetype(model.size())));
        item->setSizeHint(QSize(0, 32));
        if (selected == devices[i].deviceGUID)
            current = static_cast<int>(i);
    }
    list_->setCurrentRow(current);
    updating_ = false;
    QString name;
    if (current >= 0)
        name = QString::fromStdString(devices[static_cast<size_t>(current)].deviceName);
    title_->setText(current >= 0 ? name : tr("No device connected"));
    static_cast<LabelFrame*>(frame_)->text = name;
    frame_->setVisible(current >= 0);
    frame_->update();
    info_->setEnabled(current >= 0);
    eject_->setEnabled(current >= 0);
}

QString EPDView::headline() const { return title_->text(); }

}  // namespace quiven
