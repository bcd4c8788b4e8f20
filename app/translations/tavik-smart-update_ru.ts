<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>CQuillfenDlg</name>
    <message>
        <source>no file</source>
        <translation>файла нет</translation>
    </message>
    <message>
        <source>file found</source>
        <translation>файл найден</translation>
    </message>
    <message>
        <source>revision</source>
        <translation>версия</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Maker&apos;s web site</source>
        <translation>Сайт производителя</translation>
    </message>
    <message>
        <source>Picture of the device; opens the maker&apos;s web site in the browser</source>
        <translation>Изображение устройства; открывает сайт производителя в браузере</translation>
    </message>
    <message>
        <source>Row titles</source>
        <translation>Заголовки строк</translation>
    </message>
    <message>
        <source>Camera database, voice prompts, firmware: the kinds of update file, one per row of the list</source>
        <translation>База камер, голос, ПО: виды файлов обновления, по одному в строке списка</translation>
    </message>
    <message>
        <source>Column titles</source>
        <translation>Заголовки столбцов</translation>
    </message>
    <message>
        <source>Type, file, version, progress</source>
        <translation>Тип, файл, версия, ход загрузки</translation>
    </message>
    <message>
        <source>Update files</source>
        <translation>Файлы обновления</translation>
    </message>
    <message>
        <source>One row per kind of update file: whether it was found, its revision and the progress of its erase and write</source>
        <translation>По строке на каждый вид файла обновления: найден ли он, его версия и ход его стирания и записи</translation>
    </message>
    <message>
        <source>Erase and write the update files into the device</source>
        <translation>Стереть и записать файлы обновления в устройство</translation>
    </message>
    <message>
        <source>Close the program</source>
        <translation>Закрыть программу</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>Модель</translation>
    </message>
    <message>
        <source>The word before the device model</source>
        <translation>Слово перед моделью устройства</translation>
    </message>
    <message>
        <source>The device model the update files are for</source>
        <translation>Модель устройства, для которой предназначены файлы обновления</translation>
    </message>
    <message>
        <source>Select the folder of the update files</source>
        <translation>Выберите папку с файлами обновления</translation>
    </message>
    <message>
        <source>erasing</source>
        <translation>стирание</translation>
    </message>
    <message>
        <source>writing</source>
        <translation>запись</translation>
    </message>
    <message>
        <source>checking</source>
        <translation>проверка</translation>
    </message>
    <message>
        <source>written</source>
        <translation>записан</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>остановлен</translation>
    </message>
    <message>
        <source>Waiting for the device in update mode</source>
        <translation>Ожидание устройства в режиме обновления</translation>
    </message>
</context>
<context>
    <name>CloseQuestion</name>
    <message>
        <source>The update is still running. Stop it and close the program?

If you stop it, the device stays in update mode until the update is run again.</source>
        <translation>Обновление ещё идёт. Остановить его и закрыть программу?

Если его остановить, устройство останется в режиме обновления, пока обновление не запустят снова.</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>print this help and exit</source>
        <translation>показать эту справку и выйти</translation>
    </message>
    <message>
        <source>print the program&apos;s name and version and exit</source>
        <translation>показать название и версию программы и выйти</translation>
    </message>
    <message>
        <source>erase and write every sector of each file, as before, instead of leaving
alone what already matches and checking what was written</source>
        <translation>стирать и записывать каждый сектор каждого файла, как прежде, вместо
того чтобы пропускать совпадающее и проверять записанное</translation>
    </message>
    <message>
        <source>update without a window, on the command line (no display needed)</source>
        <translation>обновить без окна, в командной строке (дисплей не нужен)</translation>
    </message>
    <message>
        <source>print one JSON object per line and event</source>
        <translation>выводить по одному объекту JSON на строку и событие</translation>
    </message>
    <message>
        <source>read the device and tell, per file, what an update would change and how
long it would take; erase and write nothing</source>
        <translation>прочитать устройство и сообщить по каждому файлу, что изменило бы
обновление и сколько бы оно длилось; ничего не стирать и не записывать</translation>
    </message>
    <message>
        <source>list the devices attached in DFU mode and exit</source>
        <translation>показать устройства, подключённые в режиме DFU, и выйти</translation>
    </message>
    <message>
        <source>update every attached device at once</source>
        <translation>обновить все подключённые устройства сразу</translation>
    </message>
    <message>
        <source>PATH</source>
        <translation>ПУТЬ</translation>
    </message>
    <message>
        <source>update the device at this USB path (as --list shows it)</source>
        <translation>обновить устройство с этим путём USB (как его показывает --list)</translation>
    </message>
    <message>
        <source>MODEL</source>
        <translation>МОДЕЛЬ</translation>
    </message>
    <message>
        <source>of a folder of several models, write this model&apos;s files</source>
        <translation>из папки с файлами нескольких моделей записать файлы этой модели</translation>
    </message>
    <message>
        <source>SECONDS</source>
        <translation>СЕКУНДЫ</translation>
    </message>
    <message>
        <source>wait this long for a device to appear (default 10)</source>
        <translation>ждать появления устройства столько секунд (по умолчанию 10)</translation>
    </message>
    <message>
        <source>
Qt&apos;s own options, such as -platform, -display and -style, are passed on to Qt.
Exit status: 0 when the window was closed, or with --cli when every file was
written and checked (written, with --plain; compared, with --dry-run), and
after --list; 1 when the update failed; 2 for a bad argument; 3 when no device
appeared in time; 4 when the device may not be opened by this program.
</source>
        <translation>
Параметры самой Qt, такие как -platform, -display и -style, передаются Qt.
Код выхода: 0, когда окно закрыто, или с --cli, когда каждый файл записан
и проверен (записан, с --plain; сравнён, с --dry-run), а также после --list;
1, когда обновление не удалось; 2 при неверном аргументе; 3, когда устройство
не появилось вовремя; 4, когда этой программе не разрешено открывать устройство.
</translation>
    </message>
    <message>
        <source>Usage: %1 [OPTION] [FOLDER | FILE]...
  or:  %1 --cli [--plain] [--dry-run] [--json] [--device PATH] [--all-devices]
       [--list] [--wait SECONDS] [--model MODEL] [FOLDER | FILE]
</source>
        <translation>Использование: %1 [ПАРАМЕТР] [ПАПКА | ФАЙЛ]...
          или: %1 --cli [--plain] [--dry-run] [--json] [--device ПУТЬ] [--all-devices]
               [--list] [--wait СЕКУНДЫ] [--model МОДЕЛЬ] [ПАПКА | ФАЙЛ]
</translation>
    </message>
    <message>
        <source>Writes the update files of a road-radar device (camera database, voice prompts,
firmware) into the device attached in USB DFU mode.
The update files are looked for in FOLDER, or in the folder that holds FILE;
without either, in the working folder. Of several (the files a file manager
opens at once), the first names the folder: each FILE of it that is not an
update file gets a box saying why, and those in other folders are left out
and logged. With --cli, one FOLDER or FILE.
One window per session: a second start hands its folder to the window
already open, which shows it unless an update is running, and ends. With
--cli the program runs on its own, beside a window or not.

</source>
        <translation>Записывает файлы обновления радар-детектора (базу камер, голосовые подсказки,
прошивку) в устройство, подключённое в режиме USB DFU.
Файлы обновления ищутся в ПАПКЕ или в папке, где лежит ФАЙЛ;
без них — в рабочей папке. Из нескольких (файлы, которые файловый менеджер
открывает разом) первый называет папку: каждый её ФАЙЛ, который не является
файлом обновления, получает окно с объяснением, а файлы из других папок
пропускаются и записываются в журнал. С --cli — одна ПАПКА или один ФАЙЛ.
Одно окно на сеанс: второй запуск передаёт свою папку уже открытому окну,
которое показывает её, если обновление не идёт, и завершается. С --cli
программа работает сама по себе, рядом с окном или без него.

</translation>
    </message>
</context>
<context>
    <name>DesktopRunSignals</name>
    <message>
        <source>The update is finished</source>
        <translation>Обновление завершено</translation>
    </message>
    <message>
        <source>Every update file was written into the device.</source>
        <translation>Все файлы обновления записаны в устройство.</translation>
    </message>
    <message>
        <source>The update was stopped</source>
        <translation>Обновление остановлено</translation>
    </message>
    <message>
        <source>The update failed</source>
        <translation>Обновление не удалось</translation>
    </message>
    <message>
        <source>An update is being written into the device</source>
        <translation>В устройство записывается обновление</translation>
    </message>
</context>
<context>
    <name>ModelChoiceBox</name>
    <message>
        <source>Models</source>
        <translation>Модели</translation>
    </message>
    <message>
        <source>The folder holds update files for more than one model. Which model is the device?</source>
        <translation>В папке есть файлы обновления для нескольких моделей. Какой модели устройство?</translation>
    </message>
</context>
<context>
    <name>update</name>
    <message>
        <source>The update folder %1 cannot be read: %2; no update file can be found there.</source>
        <translation>Папку обновления %1 нельзя прочитать: %2; найти в ней файлы обновления невозможно.</translation>
    </message>
    <message>
        <source>No update file was found in %1; the names looked for are %2.</source>
        <translation>В папке %1 не найдено ни одного файла обновления; искались имена %2.</translation>
    </message>
    <message>
        <source>No device in DFU mode (USB ID %1) is attached.</source>
        <translation>Устройство в режиме DFU (USB ID %1) не подключено.</translation>
    </message>
    <message>
        <source>%1

Nothing was erased.</source>
        <translation>%1

Ничего не стёрто.</translation>
    </message>
    <message>
        <source>the check of %1</source>
        <translation>проверки %1</translation>
    </message>
    <message>
        <source>the erase of %1</source>
        <translation>стирания %1</translation>
    </message>
    <message>
        <source>the write of %1</source>
        <translation>записи %1</translation>
    </message>
    <message>
        <source>the check of %1 at %2 %</source>
        <translation>проверки %1 на %2 %</translation>
    </message>
    <message>
        <source>the erase of %1 at %2 %</source>
        <translation>стирания %1 на %2 %</translation>
    </message>
    <message>
        <source>the write of %1 at %2 %</source>
        <translation>записи %1 на %2 %</translation>
    </message>
    <message>
        <source>the check of the update files</source>
        <translation>проверки файлов обновления</translation>
    </message>
    <message>
        <source>the loading of %1</source>
        <translation>загрузки %1</translation>
    </message>
    <message>
        <source>%1: the loading failed: %2</source>
        <translation>%1: загрузка не удалась: %2</translation>
    </message>
    <message>
        <source>%1: the erase failed at %2 % after %3 s: %4</source>
        <translation>%1: стирание не удалось на %2 % через %3 с: %4</translation>
    </message>
    <message>
        <source>%1: the write failed at %2 % after %3 s: %4</source>
        <translation>%1: запись не удалась на %2 % через %3 с: %4</translation>
    </message>
    <message>
        <source>the write could not be started: %1</source>
        <translation>запись не удалось начать: %1</translation>
    </message>
    <message>
        <source>the device was lost during %1 and came back</source>
        <translation>устройство пропало во время %1 и вернулось</translation>
    </message>
    <message>
        <source>The update was stopped: it failed three times in a row without getting further than %1.

Cause: %2

Unplugging the device and plugging it back in before pressing Update again may help.</source>
        <translation>Обновление остановлено: оно трижды подряд не удалось, не продвинувшись дальше %1.

Причина: %2

Может помочь отключить устройство и подключить его снова, прежде чем опять нажать «Обновить».</translation>
    </message>
    <message>
        <source>The device was lost during %1 and did not come back; nothing was erased.</source>
        <translation>Устройство пропало во время %1 и не вернулось; ничего не стёрто.</translation>
    </message>
    <message>
        <source>The device was lost during %1, and now holds a partial update. Once it is back, press Update to finish what is not yet in place.</source>
        <translation>Устройство пропало во время %1 и теперь обновлено лишь частично. Когда оно вернётся, нажмите «Обновить», чтобы дописать то, чего ещё нет на месте.</translation>
    </message>
    <message>
        <source>The device left the USB bus during %1 and was not back within the next checks.</source>
        <translation>Устройство ушло с шины USB во время %1 и не вернулось за следующие проверки.</translation>
    </message>
    <message>
        <source>%1 was written but could not be checked: the device refuses to read its memory back, so what it holds could not be compared with the files.</source>
        <translation>%1 записан, но его не удалось проверить: устройство отказывается читать свою память, поэтому её содержимое нельзя было сравнить с файлом.</translation>
    </message>
    <message>
        <source>%1 were written but could not be checked: the device refuses to read its memory back, so what it holds could not be compared with the files.</source>
        <translation>%1 записаны, но их не удалось проверить: устройство отказывается читать свою память, поэтому её содержимое нельзя было сравнить с файлами.</translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 и %2</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>no progress for %1 s at %2 %</source>
        <translation>нет продвижения %1 с на %2 %</translation>
    </message>
    <message>
        <source>Select the file to update...</source>
        <translation>Выберите файл для обновления...</translation>
    </message>
    <message>
        <source>Please connect the cable!!</source>
        <translation>Подключите кабель!!</translation>
    </message>
    <message>
        <source>DFU File Loading Error!!</source>
        <translation>Ошибка загрузки файла DFU!!</translation>
    </message>
    <message>
        <source>DFU File is not match!! Please, Check file type</source>
        <translation>Файл DFU не подходит!! Проверьте тип файла</translation>
    </message>
    <message>
        <source>The device is connected, but this program is not allowed to open it.

Access is given by the rule /usr/lib/udev/rules.d/70-tavik-smart-update.rules, which the program&apos;s package installs. Install the package, run &quot;sudo udevadm control --reload&quot;, plug the device in again and start the installed program.</source>
        <translation>Устройство подключено, но этой программе не разрешено его открывать.

Доступ даёт правило /usr/lib/udev/rules.d/70-tavik-smart-update.rules, которое устанавливает пакет программы. Установите пакет, выполните «sudo udevadm control --reload», подключите устройство заново и запустите установленную программу.</translation>
    </message>
    <message>
        <source>The device is being updated by another Tavik Smart Update window</source>
        <translation>Устройство обновляется другим окном Tavik Smart Update</translation>
    </message>
    <message>
        <source>Another program is using the device. Close that program, then press Update again.</source>
        <translation>Устройство занято другой программой. Закройте ту программу, затем снова нажмите «Обновить».</translation>
    </message>
    <message>
        <source>The device refused to read back what was written, as a device under read protection does. The files&apos; erase and write went through without error.</source>
        <translation>Устройство отказалось прочитать записанное, как это делает устройство с защитой от чтения. Стирание и запись файлов прошли без ошибок.</translation>
    </message>
    <message>
        <source>%1. %2</source>
        <translation>%1. %2</translation>
    </message>
    <message>
        <source>%1
%2</source>
        <translation>%1
%2</translation>
    </message>
    <message>
        <source>Camera database</source>
        <translation>База камер</translation>
    </message>
    <message>
        <source>Voice prompts</source>
        <translation>Голосовые подсказки</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>Прошивка</translation>
    </message>
    <message>
        <source>The device failed during %1.</source>
        <translation>Устройство дало сбой во время %1.</translation>
    </message>
    <message>
        <source>The device was lost during %1; nothing was erased or written.</source>
        <translation>Устройство пропало во время %1; ничего не стёрто и не записано.</translation>
    </message>
    <message>
        <source>the comparison of %1</source>
        <translation>сравнения %1</translation>
    </message>
    <message>
        <source>the comparison of the update files with the device</source>
        <translation>сравнения файлов обновления с устройством</translation>
    </message>
    <message>
        <source>The file %1 cannot be used for an update.</source>
        <translation>Файл %1 нельзя использовать для обновления.</translation>
    </message>
    <message>
        <source>%1

The update files of its folder, if there are any, are shown as usual.</source>
        <translation>%1

Файлы обновления из его папки, если они там есть, показаны как обычно.</translation>
    </message>
    <message>
        <source>Another start of the program asked to show the update files of %1. Open them again once this update has ended.</source>
        <translation>Ещё один запуск программы попросил показать файлы обновления из %1. Откройте их снова, когда это обновление закончится.</translation>
    </message>
    <message>
        <source>Update files are named ZORVELANT_model_DB_revision.dfu (camera database), ZORVELANT_model_VOICE_revision.dfu (voice prompts) or ZORVELANT_model_FW_revision.dfu (firmware), and this name is none of them.</source>
        <translation>Файлы обновления называются ZORVELANT_модель_DB_версия.dfu (база камер), ZORVELANT_модель_VOICE_версия.dfu (голосовые подсказки) или ZORVELANT_модель_FW_версия.dfu (прошивка), а это имя ни одно из них.</translation>
    </message>
    <message>
        <source>Its name fits more than one kind of update file, so it is taken for none of them.</source>
        <translation>Его имя подходит к нескольким видам файлов обновления, поэтому он не взят ни за один из них.</translation>
    </message>
    <message>
        <source>Its name is that of an update file, but it does not begin as every update file does, with the DfuSe signature: it is damaged, or a file of another kind.</source>
        <translation>Его имя — имя файла обновления, но он не начинается, как каждый файл обновления, с подписи DfuSe: он повреждён или это файл другого рода.</translation>
    </message>
    <message>
        <source>It cannot be read.</source>
        <translation>Его нельзя прочитать.</translation>
    </message>
    <message>
        <source>The folder does not change during an update.</source>
        <translation>Во время обновления папка не меняется.</translation>
    </message>
</context>
</TS>
