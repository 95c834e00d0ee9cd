# A Modbus RTU slave for the tests, on Debian's pymodbus as it is:
#   modbus_slave.py PORT BAUD PARITY(N|E|O) STOPBITS
# Slave 1 only; holding and input registers 0..99 hold 100..199, coils
# alternate 0 1, discrete inputs repeat 1 0 1 1; anything past 99 is an
# illegal data address.  pymodbus logs every answer it sends ("send:
# [...]- b'hex'") on stderr: the test holds the recording against it.
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer

port, baud, parity, stop = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
logging.basicConfig(level=logging.DEBUG, stream=sys.stderr)
logging.getLogger("pymodbus").setLevel(logging.DEBUG)
store = ModbusSlaveContext(
    di=ModbusSequentialDataBlock(0, [1, 0, 1, 1] * 25),
    co=ModbusSequentialDataBlock(0, [0, 1] * 50),
    hr=ModbusSequentialDataBlock(0, list(range(100, 200))),
    ir=ModbusSequentialDataBlock(0, list(range(100, 200))),
    zero_mode=True)
context = ModbusServerContext(slaves={1: store}, single=False)
StartSerialServer(context=context, framer=ModbusRtuFramer, port=port,
                  baudrate=baud, parity=parity, stopbits=stop, bytesize=8)
