/* Resource and command identifiers, shared by the core, the resource script and the
   front ends. Plain #defines so that the resource compiler can read this file too. */
#ifndef VENTRA_RESOURCE_H
#define VENTRA_RESOURCE_H

/* The main window's class: ventra-command and the tests find the running tester by it. */
#define MAIN_CLASS_NAME "Orvel Ventra tester"

#define IDR_MAINMENU 101
#define IDB_ABOUT 104
#define IDI_ZEPT 107

#define IDM_EXIT 40001
#define IDM_ABOUT 40002
#define IDM_COM1 40007
#define IDM_COM2 40008
#define IDM_COM3 40009
#define IDM_COM4 40010
#define IDM_COM5 40011
#define IDM_COM6 40012
#define IDM_COM7 40013
#define IDM_COM8 40014
#define IDM_COM9 40015
#define IDM_BAUD_9600 40016
#define IDM_BAUD_4800 40017
#define IDM_BAUD_2400 40018
#define IDM_BAUD_1200 40019
#define IDM_STOP_BITS_1 40020
#define IDM_STOP_BITS_2 40021
#define IDM_DATA_BITS_7 40022
#define IDM_DATA_BITS_8 40023
#define IDM_START_PORT 40024
#define IDM_PARITY_NONE 40025
#define IDM_PARITY_EVEN 40026
#define IDM_PARITY_ODD 40027
#define IDM_DEVICE_0 40029
#define IDM_DEVICE_1 40030
#define IDM_DEVICE_2 40031
#define IDM_DEVICE_3 40032
#define IDM_DEVICE_4 40033
#define IDM_DEVICE_5 40034
#define IDM_DEVICE_6 40035
#define IDM_DEVICE_7 40036
#define IDM_DEVICE_8 40037
#define IDM_DEVICE_9 40038
#define IDM_CURRENT_VOLUME 40039
#define IDM_STORED_TOTALS 40040
#define IDM_SALE_INFO 40041
#define IDM_LOAD_TOTAL 40042
#define IDM_RESET_TOTALS 40043
#define IDM_BANK_INCREMENT 40044
#define IDM_PRICE 40045
#define IDM_TYPE_GILBARCO_CL 40046
#define IDM_TYPE_GILBARCO_422 40047
#define IDM_TYPE_GILBARCO_GSITE 40048
#define IDM_TYPE_TOKHEIM 40049
#define IDM_TYPE_TOKHEIM_422 40050
#define IDM_TYPE_WAYNE_CL 40051
#define IDM_TYPE_BENNETT_515 40052
#define IDM_SEQUENCE_YES 40055
#define IDM_SEQUENCE_NO 40056
#define IDM_METER_TOTALS 40057
#define IDM_FLOW_RATE_VALUES 40058
#define IDM_STATUS 40059

/* Commands that the front ends carry out themselves, outside the range cmd_execute takes. */
#define IDM_FIND_DEVICE 40100
/* The Windows program's field kit: File > Capture Log..., File > Statistics and File > Save
   Report..., added to the menu at start-up when the program is started with one of its options. */
#define IDM_CAPTURE_LOG 40101
#define IDM_STATISTICS 40102
#define IDM_SAVE_REPORT 40103
/* Device > Send Request...: a hand-made request (the terminal program's menu, and the
   Windows program's field kit, which adds it at start-up), and the Windows field kit's
   File > Line (F3), the line as it happens. */
#define IDM_SEND_REQUEST 40104
#define IDM_LINE_VIEW 40105
/* The Windows field kit's Device > Pumps (F4): each pump's story, added at start-up. */
#define IDM_PUMPS 40106

#endif
