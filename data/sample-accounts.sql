-- Sample accounts for trying the program: a small shard with players, staff,
-- jailed, blocked and frozen accounts, accounts that never connected, Null
-- columns, and a name with an apostrophe. The build turns this file into
-- sample/sample-accounts.db (no password) inside the build folder.
--
-- Columns: Username, Password, Signdate, plevel, Email, ustatus,
--          TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL
-- Dates are stored as ISO text "yyyy-MM-dd HH:mm:ss"; ustatus bits are
-- Active 1, Jailed 2, Blocked 4, Frozen 8 (0 is Inactive).

INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Morgana', '9f6e6800cfae7749eb6c486619254b9c', '2019-04-02 18:22:10', 7, 'morgana@example.org', 1, 98214, '2026-12-12 23:41:07', '192.0.2.17', 'ENU', 34, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Thalion', 'moongate42', '2019-04-03 09:15:00', 6, 'thalion@example.org', 1, 75520, '2026-12-11 20:05:44', '198.51.100.4', 'ENU', 41, 'Male', '48213377', NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Seraphine', 'lightbringer', '2020-01-19 14:00:00', 4, 'seraphine@example.net', 1, 40102, '2026-12-10 19:30:00', '203.0.113.25', 'FRA', 29, 'Female', NULL, 'seraphaol');
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Grimbold', 'axe&shield', '2020-02-07 21:45:12', 3, 'grimbold@example.net', 1, 18870, '2026-11-30 22:10:03', '198.51.100.77', 'DEU', 37, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Elowen', 'fernleaf', '2020-06-21 08:30:00', 2, 'elowen@example.com', 1, 9120, '2026-12-01 17:02:55', '192.0.2.140', 'ENU', 23, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('O''Malley', 'shamrock7', '2021-03-17 12:00:00', 1, 'omalley@example.com', 1, 5321, '2026-12-09 21:14:30', '203.0.113.9', 'ENU', 45, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Kaelen', 'd41d8cd98f00b204e9800998ecf8427e', '2021-05-05 19:19:19', 1, 'kaelen@example.org', 3, 2210, '2026-10-04 02:13:00', '198.51.100.201', 'ENU', 17, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Vespera', 'nightshade', '2021-07-30 23:59:59', 1, 'vespera@example.org', 5, 14500, '2026-08-14 03:30:12', '192.0.2.88', 'ESP', 26, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Bramblewick', 'hedgehog', '2021-09-12 10:10:10', 1, 'bramble@example.com', 7, 860, '2026-09-01 11:00:00', '203.0.113.66', 'ENU', 14, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Ysolde', 'winterrose', '2022-01-01 00:00:01', 1, 'ysolde@example.net', 8, 30211, '2025-12-24 18:00:00', '198.51.100.12', 'DEU', 52, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Corvin', 'ravenclaw', '2022-02-14 16:40:00', 1, 'corvin@example.org', 0, 120, '2023-03-03 13:13:13', '192.0.2.201', 'ENU', 31, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Anwyn', 'sea-glass', '2022-04-09 07:25:00', 1, 'anwyn@example.com', 1, 0, NULL, NULL, 'ENU', NULL, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Dunstan', 'ironhoof', '2022-05-28 20:20:20', 1, 'dunstan@example.net', 2, 6620, '2026-11-11 11:11:11', '203.0.113.150', 'ENU', 39, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Liraen', 'starfall', '2022-08-08 08:08:08', 1, 'liraen@example.org', 6, 4410, '2026-07-19 22:45:00', '198.51.100.33', 'FRA', 22, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Hrothgar', 'meadhall', '2022-10-31 23:00:00', 0, 'hrothgar@example.com', 4, 300, '2024-01-02 04:05:06', '192.0.2.5', 'ENU', 60, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Isolde', 'tristan4ever', '2023-01-15 15:15:15', 1, 'isolde@example.net', 9, 2750, '2026-06-06 06:06:06', '203.0.113.42', 'ENU', 27, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Fenwick', 'e99a18c428cb38d5f260853678922e03', '2023-03-21 09:00:00', 1, 'fenwick@example.org', 10, 1999, '2026-05-05 20:00:00', '198.51.100.99', 'ENU', 33, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Maelis', 'tidecaller', '2023-05-02 17:30:45', 1, 'maelis@example.com', 12, 8030, '2026-04-30 21:21:21', '192.0.2.77', 'PTB', 24, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Tobiah', 'candlewax', '2023-07-04 12:34:56', 1, 'tobiah@example.net', 14, 660, '2026-03-03 03:03:03', '203.0.113.3', 'ENU', 19, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Quillon', 'swordsworn', '2023-09-09 09:09:09', 1, 'quillon@example.org', 11, 5005, '2026-02-28 19:45:00', '198.51.100.150', 'ENU', 44, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Rhosyn', 'heather', '2023-11-23 18:00:00', 1, NULL, 13, 3003, '2026-01-20 20:20:00', '192.0.2.99', 'ENU', 30, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Wulfric', 'greywolf', '2024-01-06 06:30:00', 1, 'wulfric@example.com', 15, 12000, '2026-12-05 16:16:16', '203.0.113.200', 'DEU', 48, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Nimue', 'ladyofthelake', '2024-03-07 21:15:02', 5, 'nimue@example.org', 1, 25000, '2026-12-13 08:00:00', '127.0.0.1', 'ENU', NULL, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Pellinore', 'questingbeast', '2024-06-15 13:00:00', 1, 'pellinore@example.net', 1, 777, '2026-12-02 12:12:12', '198.51.100.7', 'ENU', 66, 'Male', '99102244', NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Sabrael', ' ', '2024-08-20 10:00:00', 1, NULL, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Jorunn', 'northwind', '2025-02-11 11:11:00', 1, 'jorunn@example.org', 1, 430, '2026-11-20 21:00:00', '192.0.2.31', 'ENU', 21, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Caradoc', 'strongarm', '2025-05-25 15:25:35', 1, 'caradoc@example.com', 0, 15, '2025-05-25 16:00:00', '203.0.113.80', 'ENU', 18, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Aveline', 'goldfinch', '2025-09-30 19:00:00', 1, 'aveline@example.net', 1, 2890, '2026-12-12 19:00:00', '198.51.100.60', 'FRA', 35, 'Female', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Gwalchmai', 'hawkofmay', '2026-04-01 09:30:00', 2, 'gwalchmai@example.org', 1, 1500, '2026-12-08 22:22:22', '192.0.2.222', 'ENU', 28, 'Male', NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Newcomer', 'changeme', '2026-12-13 09:00:00', 1, NULL, 1, 0, NULL, NULL, 'ENU', NULL, NULL, NULL, NULL);
INSERT INTO Accounts (Username, Password, Signdate, plevel, Email, ustatus, TotalConnectTime, LastConnectDate, LastIP, Lang, Age, Sex, ICQ, AOL) VALUES
  ('Guest', 'guest', NULL, 0, NULL, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
