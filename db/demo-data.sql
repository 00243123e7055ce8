-- Demo data for both engines: the PGID 186 product chain with a few products, one
-- other product group whose products the station never lists, and some heads.
-- The simulated luminance meter's serial is 4711 (LM4711 contains it).

INSERT INTO db_head (HID, name, sortStandard, isAktivYN) VALUES (1, 'Kalibrierkopf A', 10, 'Y');
INSERT INTO db_head (HID, name, sortStandard, isAktivYN) VALUES (2, 'Kalibrierkopf B', 20, 'Y');
INSERT INTO db_head (HID, name, sortStandard, isAktivYN) VALUES (3, 'Leuchtdichtekopf C', 5, 'Y');
INSERT INTO db_head (HID, name, sortStandard, isAktivYN) VALUES (4, 'Alter Kopf (ausgemustert)', 30, 'N');
INSERT INTO db_head (HID, name, sortStandard, isAktivYN) VALUES (5, 'Reservekopf ohne Sortierung', NULL, 'Y');

INSERT INTO db_artikel_z1produktgruppen (PGID) VALUES (186);
INSERT INTO db_artikel_z1produktgruppen (PGID) VALUES (185);
INSERT INTO db_artikel_z2teilenamen (TID, PGID) VALUES (1860, 186);
INSERT INTO db_artikel_z2teilenamen (TID, PGID) VALUES (1850, 185);
INSERT INTO db_artikel_z3baureihen (BID, TID) VALUES (18601, 1860);
INSERT INTO db_artikel_z3baureihen (BID, TID) VALUES (18501, 1850);
INSERT INTO db_artikel_z4versionen (VID, BID) VALUES (186011, 18601);
INSERT INTO db_artikel_z4versionen (VID, BID) VALUES (186012, 18601);
INSERT INTO db_artikel_z4versionen (VID, BID) VALUES (185011, 18501);

INSERT INTO db_produkt (PID, VID, Seriennummer, status) VALUES (101, 186011, 'LM240801', 'ausgeliefert');
INSERT INTO db_produkt (PID, VID, Seriennummer, status) VALUES (102, 186011, 'JX-LM4711', 'in Abgleich');
INSERT INTO db_produkt (PID, VID, Seriennummer, status) VALUES (103, 186012, 'LM240822', 'Wareneingang');
INSERT INTO db_produkt (PID, VID, Seriennummer, status) VALUES (104, 186012, 'LM''240830', 'Reparatur');
INSERT INTO db_produkt (PID, VID, Seriennummer, status) VALUES (105, 186012, NULL, 'ohne Nummer');
INSERT INTO db_produkt (PID, VID, Seriennummer, status) VALUES (106, 186012, 'IL1700-NOTHING-01', 'Fremdgerät');
INSERT INTO db_produkt (PID, VID, Seriennummer, status) VALUES (201, 185011, 'LM4711-ALT', 'andere Gruppe');
