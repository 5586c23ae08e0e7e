# Shared by the scripts that set up, steer and remove the test queues.

# Where the backend keeps each job's document and options, one folder per
# queue, and where each queue's behaviour switch lives.
spool_root=/var/spool/parcelo-test
backend_path=/usr/lib/cups/backend/parcelo-test
device_scheme=parcelo-test
test_queues=(Rollo_X1040 Label_Printer_2)
# Queues with a driver that single tests add and remove (extra-queue).
extra_test_queues=(Fixed_Size_Printer Dymo_Label_Printer)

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
