# Shared by the scripts that set up, steer and remove the test queues.

# Where the backend keeps each job's document and options, one folder per
# queue, and where each queue's behaviour switch lives.
spool_root=/var/spool/parcelo-test
backend_path=/usr/lib/cups/backend/parcelo-test
device_scheme=parcelo-test
test_queues=(Rollo_X1040 Label_Printer_2)
# Queues with a driver that single tests add and remove (extra-queue).
extra_test_queues=(Fixed_Size_Printer Dymo_Label_Printer Removed_Printer)

# Runs a command as root: directly when we are root, else through sudo
# without prompting (a test must never wait for a password).
as_root() {
  if ((EUID == 0)); then "$@"; else sudo -n "$@"; fi
}

scheduler_running() {
  lpstat -r 2>/dev/null | grep -q '^scheduler is running'
}

# True when QUEUE exists and prints through the test backend.
is_test_queue() {
  lpstat -v "$1" 2>/dev/null | grep -q "^device for $1: ${device_scheme}:"
}

queue_exists() {
  lpstat -v "$1" >/dev/null 2>&1
}

# The label-driver test queues: a queue name, the driver for it (those CUPS
# ships, and the DYMO and Brother QL drivers sellers install), and its
# resolution. Each prints through the test backend, which keeps what the
# driver made for the printer.
label_driver_queues=(
  "Zebra_ZPL_203dpi drv:///sample.drv/zebra.ppd 203dpi"
  "Zebra_ZPL_300dpi drv:///sample.drv/zebra.ppd 300dpi"
  "Zebra_EPL2_203dpi drv:///sample.drv/zebraep2.ppd 203dpi"
  "Zebra_EPL2_300dpi drv:///sample.drv/zebraep2.ppd 300dpi"
  "DYMO_LabelWriter drv:///sample.drv/dymo.ppd 300dpi"
  "DYMO_LabelWriter_450 dymo:0/cups/model/lw450.ppd 300dpi"
  "Brother_QL_800 ptouch:0/ppd/ptouch-driver/Brother-QL-800-ptouch-ql.ppd 300dpi"
)

# The driverless (IPP Everywhere) label printer: CUPS's own printer emulator
# on a loopback port, keeping each job it receives as a PWG raster file.
driverless_queue=Driverless_Label
driverless_port=${PARCELO_DRIVERLESS_PORT:-18631}
driverless_spool=$spool_root/$driverless_queue
# Processes that set-up started for the emulated printer, stopped by tear-down.
driverless_pids=$spool_root/driverless-pids
